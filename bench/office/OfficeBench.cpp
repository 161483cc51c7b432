// The two heavy document jobs, each against building the same XML directly with pugixml
// in the same run: a mail merge of 2,000 letters and a table filled with 1,000 rows.
// Targets: the merge within twice the direct build, the table within three times.

#include "client/data/ClientDataSet.h"
#include "client/office/ArchivoCombinacion.h"
#include "client/office/OperacionesWord.h"
#include "client/office/Paquete.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <sstream>

using namespace valmo;
using namespace valmo::office;

namespace {

// The macro comes from the build and has to be a string literal, since QStringLiteral takes
// nothing else.
const QString kCarpeta = QStringLiteral(VALMO_DOCUMENTOS_DIR);

// The direct versions call this once, before their loops, so their timings start from XML already
// in memory.
std::string DocumentXml(const char* plantilla) {
    return Paquete::Lee(kCarpeta + '/' + plantilla + ".docx").Parte("word/document.xml");
}

// Each row follows the order of the headings Nombre, Direccion, Importe. The values carry accents,
// quotes and a line break so that encoding, escaping and breaks are exercised: row 2 ends with
// "6,50".
std::vector<QStringList> Filas(int n) {
    std::vector<QStringList> f;
    for (int i = 0; i < n; ++i)
        f.push_back({QStringLiteral("Cliente número %1, Muñoz").arg(i),
                     QStringLiteral("Calle \"Mayor\" %1\r\nPiso 2").arg(i),
                     QStringLiteral("%1,50").arg(i * 3)});
    return f;
}

// ---- merge of 2,000 data lines

void BM_Combinacion2000(benchmark::State& st) {
    QTemporaryDir dir;
    const QString datos = dir.filePath("datos.rtf");
    // The data file is written once, outside the timing, but read again in each pass; the direct
    // version does the same, so both pay for parsing it.
    EscribeDatosCombinacion(datos, {"Nombre", "Direccion", "Importe"}, Filas(2000));
    for (auto _ : st) {
        // A new session for each pass, so that every merge starts from the template and not from
        // an earlier result.
        SesionWord w(kCarpeta);
        DocumentoWord& d = w.Add("CartaPrueba");
        auto m = d.Combina(LeeDatosCombinacion(datos));
        benchmark::DoNotOptimize(m->XmlCuerpo().size());
    }
}
// Both members of a pair report milliseconds, so their times can be divided by hand; the targets
// are not checked in code.
BENCHMARK(BM_Combinacion2000)->Unit(benchmark::kMillisecond);

// The same letters with pugixml by hand: the body copied once per line, each field node
// replaced by a run with the value, a section break between copies.
void BM_Combinacion2000Directo(benchmark::State& st) {
    QTemporaryDir dir;
    const QString datos = dir.filePath("datos.rtf");
    EscribeDatosCombinacion(datos, {"Nombre", "Direccion", "Importe"}, Filas(2000));
    const std::string xml = DocumentXml("CartaPrueba");
    for (auto _ : st) {
        const DatosCombinacion dc = LeeDatosCombinacion(datos);
        pugi::xml_document doc;
        // By default pugixml drops text made only of white space. The extra flag keeps it where it
        // is an element's sole content, as in a run holding one space between two words.
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
        pugi::xml_node body = doc.document_element().child("w:body");
        pugi::xml_node sect = body.child("w:sectPr");
        pugi::xml_document plantilla;
        // The blocks are copied to a document of their own before the body is emptied, so the
        // originals can go. The body's w:sectPr stays as the anchor that each letter is inserted
        // before, which keeps the letters in order; the template must have one.
        for (pugi::xml_node n : body.children())
            if (n != sect) plantilla.append_copy(n);
        while (body.first_child() != sect)
            body.remove_child(body.first_child());
        // Names match without regard to case. An unknown name, or a row too short to hold the
        // column, gives an empty string.
        auto valor = [&](const QStringList& fila, const char* nombre) {
            for (qsizetype i = 0; i < dc.nombres.size(); ++i)
                if (dc.nombres[i].compare(QLatin1String(nombre), Qt::CaseInsensitive) == 0)
                    return fila.value(i).toStdString();
            return std::string();
        };
        // A value's lines as text and breaks in one run.
        auto run = [](pugi::xml_node p, pugi::xml_node antes, const std::string& v) {
            pugi::xml_node r = p.insert_child_before("w:r", antes);
            size_t a = 0;
            for (;;) {
                const size_t b = v.find("\r\n", a);
                pugi::xml_node t = r.append_child("w:t");
                // Without this attribute a reader may drop spaces at either end of the text.
                t.append_attribute("xml:space") = "preserve";
                t.text().set(v.substr(a, b == std::string::npos ? b : b - a).c_str());
                if (b == std::string::npos) break;
                r.append_child("w:br");
                a = b + 2;
            }
        };
        for (const QStringList& fila : dc.filas) {
            for (pugi::xml_node n : plantilla.children()) {
                pugi::xml_node c = body.insert_copy_before(n, sect);
                // The search starts over after each field because the one found has just been
                // removed. Only direct children of the copied block are looked at.
                for (pugi::xml_node f = c.child("w:fldSimple"); f; f = c.child("w:fldSimple")) {
                    std::string instr = f.attribute("w:instr").value();
                    std::istringstream is(instr);
                    std::string kw, nombre;
                    is >> kw >> nombre;
                    run(c, f, valor(fila, nombre.c_str()));
                    c.remove_child(f);
                }
                // The other form of field is spread over sibling runs, from a "begin" mark to an
                // "end" mark, and the whole stretch is replaced by one run.
                for (pugi::xml_node r = c.first_child(); r; r = r.next_sibling()) {
                    pugi::xml_node fc = r.child("w:fldChar");
                    if (!fc || std::string(fc.attribute("w:fldCharType").value()) != "begin")
                        continue;
                    std::string instr;
                    pugi::xml_node fin = r;
                    for (; fin; fin = fin.next_sibling()) {
                        // The instruction may be split over several runs, so the pieces are joined
                        // before it is read; a run without any adds nothing.
                        instr += fin.child("w:instrText").text().get();
                        pugi::xml_node x = fin.child("w:fldChar");
                        if (x && std::string(x.attribute("w:fldCharType").value()) == "end") break;
                    }
                    std::istringstream is(instr);
                    std::string kw, nombre;
                    is >> kw >> nombre;
                    // A quoted name loses its quotes: "Importe" with them is 9 characters, and the
                    // 7 from position 1 are kept.
                    if (nombre.size() > 1 && nombre.front() == '"')
                        nombre = nombre.substr(1, nombre.size() - 2);
                    run(c, r, valor(fila, nombre.c_str()));
                    // The node after the field is noted before anything is removed, since fin goes
                    // too. The loop below likewise takes each next sibling before removing the
                    // current one.
                    pugi::xml_node sig = fin.next_sibling();
                    for (pugi::xml_node x = r; x != sig;) {
                        pugi::xml_node y = x.next_sibling();
                        c.remove_child(x);
                        x = y;
                    }
                    // r was removed with the field, so it is set to the new run just before sig;
                    // the loop's step then lands on sig and a following field is not missed.
                    r = sig ? sig.previous_sibling() : c.last_child();
                }
            }
            // A section ends at the paragraph whose properties hold a w:sectPr, so each letter
            // gets such a paragraph with a copy of the body's own settings.
            body.insert_child_before("w:p", sect).append_child("w:pPr").append_copy(sect);
        }
        std::ostringstream o;
        body.print(o, "", pugi::format_raw);
        benchmark::DoNotOptimize(o.str().size());
    }
}
BENCHMARK(BM_Combinacion2000Directo)->Unit(benchmark::kMillisecond);

// ---- a table of 1,000 rows

void BM_Tabla1000(benchmark::State& st) {
    data::ClientDataSet ds("ds");
    ds.AddField("CODIGO", data::FieldType::Integer);
    ds.AddField("DESCRIPCION", data::FieldType::String, 60);
    ds.AddField("IMPORTE", data::FieldType::Float).DisplayFormat = "#,##0.00";
    ds.CreateDataSet();
    for (int i = 0; i < 1000; ++i) {
        ds.Append();
        ds["CODIGO"] = i;
        ds["DESCRIPCION"] = "Línea de factura " + std::to_string(i);
        ds["IMPORTE"] = i * 1.25;
        ds.Post();
    }
    // The pointers are taken once and read the dataset's current record, so moving ds is enough to
    // change what they deliver.
    const std::vector<const data::Field*> campos = {&ds["CODIGO"], &ds["DESCRIPCION"],
                                                    &ds["IMPORTE"]};
    for (auto _ : st) {
        SesionWord w(kCarpeta);
        DocumentoWord& d = w.Add("Prueba");
        // The 1,000 records fill rows 2 to 1001, starting at column 1.
        int fila = 2;
        for (ds.First(); !ds.Eof(); ds.Next())
            RellenaTablaWord(w, campos, fila++, 1);
        benchmark::DoNotOptimize(d.XmlCuerpo().size());
    }
}
BENCHMARK(BM_Tabla1000)->Unit(benchmark::kMillisecond);

void BM_Tabla1000Directo(benchmark::State& st) {
    const std::string xml = DocumentXml("Prueba");
    for (auto _ : st) {
        pugi::xml_document doc;
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
        pugi::xml_node tbl = doc.document_element().child("w:body").child("w:tbl");
        // The table's last child serves as the model row; white space between elements is not kept
        // by the parser, so it cannot be picked up here.
        pugi::xml_node modelo = tbl.last_child();
        for (int i = 0; i < 1000; ++i) {
            // The first record uses the model row itself, so the table does not end with a spare
            // one. Later copies are taken from a row already filled, which is why each paragraph
            // is emptied below before writing.
            pugi::xml_node tr = i == 0 ? modelo : tbl.append_copy(modelo);
            const std::string textos[] = {std::to_string(i),
                                          "Línea de factura " + std::to_string(i),
                                          std::to_string(i) + ",25"};
            // Cells take the texts in order, so the model row must not have more than three.
            int k = 0;
            for (pugi::xml_node tc : tr.children("w:tc")) {
                pugi::xml_node p = tc.child("w:p");
                p.remove_children();
                pugi::xml_node r = p.append_child("w:r");
                // Word counts font size in half points, so 16 is 8 points.
                r.append_child("w:rPr").append_child("w:sz").append_attribute("w:val") = "16";
                pugi::xml_node t = r.append_child("w:t");
                t.append_attribute("xml:space") = "preserve";
                t.text().set(textos[k++].c_str());
            }
        }
        std::ostringstream o;
        doc.document_element().child("w:body").print(o, "", pugi::format_raw);
        benchmark::DoNotOptimize(o.str().size());
    }
}
BENCHMARK(BM_Tabla1000Directo)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Created before the benchmarks and alive until they finish, as Qt code expects an application
    // object. Each library takes its own options out of argc and argv in turn.
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    return 0;
}
