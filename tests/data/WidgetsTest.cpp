/*
 * Drives the data-bound Qt controls with simulated keys, clicks and model calls, and checks both
 * what they show and what reaches the dataset. The dataset is the meeting point: controls follow
 * its cursor, and what the user does in them moves the cursor or puts the record in edit state
 * until Post or Cancel. Rows are held in memory, except in the paging test, where a FakeServer
 * hands them out in packets. Widgets need a QApplication, so main creates one on the offscreen
 * platform before the tests run.
 */
#include "FakeServer.h"
#include "Fixtures.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/data/Formatos.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::data;
using namespace valmo::data::test;

// The digit signs swap meaning: 9 is optional and 0 required on the platform side, and the reverse
// in Qt, so 99/99/0000 becomes 00/00/9999. The leading ! and the middle section are dropped, the
// last section becomes Qt's blank character, and a backslash still protects a literal letter.
TEST(Widgets, InputMaskTranslation) {
    struct Case {
        const char* platform;
        const char* qt;
    } cases[] = {
        {"!99/99/0000;1;_", "00/00/9999;_"},
        {"!90:00;1;_", "09:99;_"},
        {"00000;0; ", "99999; "},
        {">LL-000", ">AA-999"},
        {"\\A-00", "\\A-99"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qtInputMask(c.platform), QString(c.qt)) << c.platform;
}

TEST(Widgets, ModelShowsFormattedRowsSortsByTitleAndTogglesTheMark) {
    ClientDataSet ds("T");
    makeClientes(ds);
    ds["IMPORTE"].DisplayFormat = "#,##0.00";
    ds["SELECCIONADO"].DisplayLabel = "Sel.";
    DBGrid grid;
    grid.setDataSet(&ds);
    grid.model()->setMarkField("SELECCIONADO");
    grid.resize(600, 300);
    grid.show();
    DataSetModel& m = *grid.model();
    EXPECT_EQ(m.rowCount(), 5);
    EXPECT_EQ(m.columnCount(), 6);
    EXPECT_EQ(m.headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "Sel.");
    // The display role applies DisplayFormat, while the edit role gives the plain number, ready
    // for typing.
    EXPECT_EQ(m.data(m.index(1, 2), Qt::DisplayRole).toString(), "2.500,00");
    EXPECT_EQ(m.data(m.index(1, 2), Qt::EditRole).toString(), "2500");
    EXPECT_TRUE(m.data(m.index(3, 4), Qt::DisplayRole).toString().isEmpty());

    // A click on a title orders by that column.
    m.sort(1, Qt::AscendingOrder);
    // Sorting goes through the dataset's index, so the record order changes for whatever else uses
    // this dataset.
    EXPECT_EQ(ds.IndexFieldNames(), "NOMBRE");
    EXPECT_EQ(m.data(m.index(0, 1), Qt::DisplayRole).toString(), "Benítez");

    // The grid follows the cursor and moves it.
    ds.Locate("ID", 5);
    // RecNo counts from 1 and model rows from 0.
    EXPECT_EQ(grid.currentIndex().row(), ds.RecNo() - 1);
    grid.setCurrentIndex(m.index(0, 1));
    EXPECT_EQ(ds["NOMBRE"].AsString(), "Benítez");

    // The mark: space on the current row, a click on the mark column.
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_EQ(ds["SELECCIONADO"].AsString(), "N");
    // The cell's rectangle is in viewport coordinates, so the click goes to the viewport; the grid
    // was sized and shown above so that the cell has a place.
    const QRect cell = grid.visualRect(m.index(2, 5));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(ds["SELECCIONADO"].AsString(), "S");
    // A toggle is posted at once and leaves no edit pending.
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    // The mark column is toggled, not typed into.
    EXPECT_FALSE(m.flags(m.index(0, 5)) & Qt::ItemIsEditable);
    EXPECT_EQ(m.data(m.index(2, 5), Qt::CheckStateRole), QVariant(Qt::Checked));
    // A window may let only some rows be marked.
    m.markAllowed = [](ClientDataSet& d) { return !d["FECHA"].IsNull(); };
    ds.Locate("ID", 4); // no date
    const std::string before = ds["SELECCIONADO"].AsString();
    // markAllowed reads the current record, so the cursor is placed on the row before its mark is
    // toggled.
    m.toggleMark(ds.RecNo() - 1);
    EXPECT_EQ(ds["SELECCIONADO"].AsString(), before);
    ds.Locate("ID", 1);
    m.toggleMark(ds.RecNo() - 1);
    EXPECT_NE(ds["SELECCIONADO"].AsString(), "N");
    m.markAllowed = nullptr;

    // Editing a cell writes through the dataset.
    EXPECT_TRUE(m.setData(m.index(0, 2), "12,5", Qt::EditRole));
    // setData only changes the record being edited; Post stores it.
    ds.Post();
    EXPECT_DOUBLE_EQ(ds["IMPORTE"].AsFloat(), 12.5);
}

TEST(Widgets, EditsFollowTheCursorAndWriteThrough) {
    ClientDataSet ds("T");
    makeClientes(ds);
    // Gives FECHA its input mask and IMPORTE its two decimals, so it runs before the controls are
    // bound.
    AplicaFormatos(ds);
    QWidget w;
    auto* nombre = new DBEdit(&w);
    auto* fecha = new DBEdit(&w);
    auto* importe = new DBText(&w);
    auto* sel = new DBCheckBox("Sel", &w);
    nombre->setDataSource(&ds, "NOMBRE");
    fecha->setDataSource(&ds, "FECHA");
    importe->setDataSource(&ds, "IMPORTE");
    sel->setDataSource(&ds, "SELECCIONADO");
    w.show();
    // The limit comes from the size of the field.
    EXPECT_EQ(nombre->maxLength(), 30);
    EXPECT_EQ(fecha->inputMask(), "00/00/9999;_");
    EXPECT_EQ(nombre->text(), "Martínez");
    EXPECT_EQ(importe->text(), "100,50");
    EXPECT_FALSE(sel->isChecked());
    ds.Next();
    EXPECT_EQ(nombre->text(), "álvarez");
    EXPECT_TRUE(sel->isChecked());

    // Typing puts the dataset in edit state; the text is written when it posts.
    nombre->setFocus();
    // Selecting everything makes the typed text replace the old name instead of being added to it.
    nombre->selectAll();
    QTest::keyClicks(nombre, "Alvarado");
    EXPECT_EQ(ds.State(), DataSetState::Edit);
    ds.Post();
    EXPECT_EQ(ds["NOMBRE"].AsString(), "Alvarado");
    // Moving away posts what was typed too.
    fecha->setFocus();
    fecha->selectAll();
    // Only digits are typed, since the mask supplies the slashes: 24122024 becomes 24/12/2024.
    QTest::keyClicks(fecha, "24122024");
    ds.Next();
    // Next has posted the date; going back reads it from the same record.
    ds.Prior();
    EXPECT_EQ(ds["FECHA"].AsDateTime(), (DateTime{2024, 12, 24}));
    // The check box writes its value at the click, before any Post, and the Cancel below drops it.
    sel->click();
    EXPECT_EQ(ds["SELECCIONADO"].AsString(), "N");
    ds.Cancel();

    // A value the field refuses goes to the error handler and the record keeps its value.
    std::string error;
    SetControlErrorHandler([&](const std::exception& e) { error = e.what(); });
    fecha->setFocus();
    fecha->selectAll();
    // The mask accepts any digits, so 31/02/2024 gets past it and is refused only when Post makes
    // the control hand its text to the field.
    QTest::keyClicks(fecha, "31022024");
    ds.Post();
    EXPECT_EQ(error, "'31/02/2024' no es una fecha válida");
    // The handler refers to the local string, so it must be removed before the test ends.
    SetControlErrorHandler(nullptr);
}

TEST(Widgets, LookupComboStoresTheKey) {
    ClientDataSet canales("C");
    canales.AddField("ID_CANAL", FieldType::Integer);
    canales.AddField("TITULO", FieldType::String, 20);
    canales.CreateDataSet();
    addRow(canales, {1, "Uno"});
    addRow(canales, {2, "Dos"});
    addRow(canales, {3, "Tres"});
    ClientDataSet ds("T");
    makeClientes(ds);
    DBLookupComboBox combo;
    combo.setListSource(&canales, "ID_CANAL", "TITULO");
    combo.setDataSource(&ds, "ID_CANAL");
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentText(), "Uno");
    // A null key matches no list row, so the combo shows no selection.
    ds.SetRecNo(3); // no channel
    EXPECT_EQ(combo.currentIndex(), -1);
    // The signal is sent by hand because Qt emits activated only for a user's choice. Index 2 is
    // the third list row, whose key is 3.
    emit combo.activated(2);
    EXPECT_EQ(ds.State(), DataSetState::Edit);
    EXPECT_EQ(ds["ID_CANAL"].AsInteger(), 3);
    ds.Post();

    DBComboBox tipo;
    tipo.addItems({"Sí", "No"});
    // Stored values pair with the shown items by position: "Sí" stores S and "No" stores N.
    tipo.setValues({"S", "N"});
    tipo.setDataSource(&ds, "SELECCIONADO");
    EXPECT_EQ(tipo.currentText(), "No");
    emit tipo.activated(0);
    EXPECT_EQ(ds["SELECCIONADO"].AsString(), "S");
    ds.Post();

    DBMemo memo;
    memo.setDataSource(&ds, "NOMBRE");
    EXPECT_EQ(memo.toPlainText(), "Zubiri");
    DBDateEdit fecha;
    fecha.setDataSource(&ds, "FECHA");
    EXPECT_EQ(fecha.date(), QDate(2023, 12, 31));
    // Unlike the combos, the date editor also passes on a date set from code.
    fecha.setDate(QDate(2025, 1, 2));
    EXPECT_EQ(ds["FECHA"].AsDateTime(), (DateTime{2025, 1, 2}));
}

// A lookup column takes one of its list's values, by text or as the same number, and stores
// that entry's key; a value not in the list is refused with the list named. A grid over a
// read-only dataset adds and edits nothing.
TEST(Widgets, GridLookupColumnAndReadOnlyDataset) {
    ClientDataSet tipos("IVA");
    tipos.AddField("ID_IVA", FieldType::Integer);
    tipos.AddField("IVA", FieldType::Float);
    tipos.CreateDataSet();
    addRow(tipos, {2, 10.0});
    addRow(tipos, {3, 21.0});
    ClientDataSet ds("T");
    makeClientes(ds);
    ds.AddField("ID_IVA", FieldType::Integer);
    // TipoIVA shows the IVA of the tipos row whose ID_IVA equals this record's ID_IVA. Editing it
    // therefore means changing that key.
    ds.AddLookupField("TipoIVA", FieldType::Float, 0, "ID_IVA", tipos, "ID_IVA", "IVA");
    DBGrid grid;
    grid.setDataSet(&ds);
    DataSetModel& m = *grid.model();
    const int col = m.columnOf("TipoIVA");
    ASSERT_GE(col, 0);
    EXPECT_TRUE(m.flags(m.index(0, col)) & Qt::ItemIsEditable);
    // Matching is by number where the texts differ: "10,00" finds 10.0 and stores key 2, and "
    // 21,0 " finds 21.0 and stores key 3.
    for (auto [tecleado, clave] : {std::pair{"21", 3}, {"10,00", 2}, {" 21,0 ", 3}}) {
        ASSERT_TRUE(m.setData(m.index(0, col), QString(tecleado), Qt::EditRole));
        EXPECT_EQ(ds["ID_IVA"].AsInteger(), clave) << tecleado;
    }
    try {
        m.setData(m.index(0, col), QString("7"), Qt::EditRole);
        ADD_FAILURE() << "a value outside the list was taken";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), "'7' no es un valor de la lista de TipoIVA");
    }
    // The refused 7 leaves the key from the last accepted value.
    EXPECT_EQ(ds["ID_IVA"].AsInteger(), 3);
    ds.Cancel();

    ds.ReadOnly = true;
    grid.resize(600, 300);
    grid.show();
    grid.setFocus();
    // Row 4 is the last of five, where Down has no further row to go to; neither it nor Insert may
    // add one.
    grid.setCurrentIndex(m.index(4, 1));
    const int filas = ds.RecordCount();
    for (Qt::Key k : {Qt::Key_Insert, Qt::Key_Down, Qt::Key_A, Qt::Key_Escape})
        QTest::keyClick(&grid, k);
    EXPECT_EQ(ds.RecordCount(), filas);
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_FALSE(m.flags(m.index(0, col)) & Qt::ItemIsEditable);
}

// The controls are declared outside the block so that the dataset is destroyed first. They must
// let go of it and show themselves empty.
TEST(Widgets, ControlsOutliveTheirDataset) {
    DBGrid grid;
    DBEdit edit;
    DBLookupComboBox combo;
    {
        ClientDataSet ds("T");
        makeClientes(ds);
        grid.setDataSet(&ds);
        edit.setDataSource(&ds, "NOMBRE");
        combo.setListSource(&ds, "ID", "NOMBRE");
        EXPECT_EQ(combo.count(), 5);
    }
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_EQ(grid.model()->dataSet(), nullptr);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_EQ(combo.count(), 0);
}

TEST(Widgets, GridShowsTheRowsFetchedAndFetchesMoreWhenScrolledDown) {
    FakeServer server;
    proto::DataPacket p;
    p.fields = {{"ID", proto::FieldType::Integer}, {"NOMBRE", proto::FieldType::String, 10}};
    for (int i = 1; i <= 100; ++i)
        p.rows.push_back({i, "Fila " + std::to_string(i)});
    server.tables["prFila"] = {p, "ID", 1000, "", Value()};
    ClientDataSet ds("FilaCDS");
    ds.ProviderName = "prFila";
    ds.RemoteServer = &server;
    ds.PacketRecords = 20;
    ds.Open();
    DBGrid grid;
    grid.setDataSet(&ds);
    grid.resize(400, 200);
    grid.show();
    DataSetModel& m = *grid.model();
    EXPECT_EQ(m.rowCount(), 20); // showing the grid fetches nothing more
    EXPECT_TRUE(ds.HasMoreRows());

    ds.SetRecNo(5);
    // The spies start after the grid has loaded, so they count only what fetchMore causes.
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    ASSERT_TRUE(m.canFetchMore({}));
    m.fetchMore({});
    EXPECT_EQ(m.rowCount(), 40);
    ASSERT_EQ(inserted.count(), 1);
    // rowsInserted carries parent, first and last row: a packet of 20 after the first 20 fills
    // rows 20 to 39.
    EXPECT_EQ(inserted[0][1].toInt(), 20);
    EXPECT_EQ(inserted[0][2].toInt(), 39);
    EXPECT_EQ(reset.count(), 0); // the grid keeps its place and current row
    EXPECT_EQ(grid.currentIndex().row(), 4);
    EXPECT_EQ(m.data(m.index(39, 1), Qt::DisplayRole).toString(), "Fila 40");

    // Scrolled to the bottom, the view asks for the next packet itself.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    // The lower bound is enough here, as the number of packets fetched depends on the view.
    QApplication::processEvents();
    EXPECT_GT(m.rowCount(), 40);
    EXPECT_EQ(ds["ID"].AsInteger(), 5);

    // Down on the last row fetched moves on to the rows still on the server: no new row.
    ds.SetRecNo(m.rowCount());
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_EQ(ds.ChangeCount(), 0);
}

int main(int argc, char** argv) {
    // Qt reads this variable when QApplication is constructed, so setting it later would have no
    // effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
