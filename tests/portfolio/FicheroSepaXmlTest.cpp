// pain.008.001.02: the golden message, the schema through xmllint and the Spanish rules.
#include "RemesaFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <regex>

using namespace valmo;
using namespace valmo::portfolio;
using namespace valmo::portfolio::prueba;

namespace {

const std::string kOracles = VALMO_ORACLES;
const QString kEsquema = QString::fromStdString(kOracles + "/iso20022/pain.008.001.02.xsd");

// xmllint started with an argument list: the file name never passes through a shell.
bool ValidaEsquema(const QString& fichero, QString* salida = nullptr) {
    QProcess p;
    p.start("xmllint", {"--noout", "--schema", kEsquema, fichero});
    if (!p.waitForFinished(30000)) return false;
    if (salida) *salida = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool ValidaTexto(const std::string& xml, QString* salida = nullptr) {
    QTemporaryDir dir;
    const QString ruta = dir.filePath("remesa con espacios; $(x).xml");
    QFile f(ruta);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(xml.data(), qint64(xml.size()));
    f.close();
    return ValidaEsquema(ruta, salida);
}

std::string Elemento(const std::string& xml, const std::string& ruta) {
    std::smatch m;
    return std::regex_search(xml, m, std::regex(ruta)) ? m[1].str() : std::string("<no está>");
}

} // namespace

TEST(FicheroSepaXml, ElEsquemaDistingueLasMuestras) {
    // The check itself: the valid samples pass and the invalid one fails.
    for (const char* nombre :
         {"pain.008.001.02__quimferrer_core_example.xml",
          "pain.008.001.02__quimferrer_testSepa.xml", "pain.008.001.02__python-sepaxml_sample.xml"})
        EXPECT_TRUE(
            ValidaEsquema(QString::fromStdString(kOracles + "/iso20022/samples/valid/" + nombre)))
            << nombre;
    EXPECT_FALSE(ValidaEsquema(QString::fromStdString(
        kOracles +
        "/iso20022/samples/invalid/pain.008.001.02__quimferrer_example2__no_MsgId.xml")));
}

TEST(FicheroSepaXml, RemesaDelEjemploComoElFicheroDeReferencia) {
    const std::string xml = FicheroSepaXml(RemesaEjemplo(), RelojFijo());
    EXPECT_EQ(xml, LeeFichero(std::string(VALMO_GOLDEN_DIR) + "/remesa_sepa.xml"));
    QString salida;
    EXPECT_TRUE(ValidaTexto(xml, &salida)) << salida.toStdString();
}

TEST(FicheroSepaXml, ReglasEspanolasYCasosLimite) {
    Remesa r = RemesaEjemplo();
    r.cif = "B12345678";
    r.esquema = 2;
    r.tipoAdeudo = 1;
    r.banco.bic = "";
    r.efectos[0].idCliente = Value(123);
    r.efectos[0].numero = Value(45);
    const std::string xml = FicheroSepaXml(r, RelojFijo());
    QString salida;
    EXPECT_TRUE(ValidaTexto(xml, &salida)) << salida.toStdString();

    // The creditor identifier where the Spanish guide wants it, and the initiating party's Id.
    EXPECT_EQ(Elemento(xml, "<CdtrSchmeId>\\s*<Id>\\s*<PrvtId>\\s*<Othr>\\s*<Id>([^<]*)</Id>\\s*"
                            "<SchmeNm>\\s*<Prtry>SEPA</Prtry>"),
              "ES97000B12345678");
    EXPECT_EQ(Elemento(xml, "<InitgPty>\\s*<Nm>[^<]*</Nm>\\s*<Id>\\s*<OrgId>\\s*<Othr>\\s*"
                            "<Id>([^<]*)</Id>"),
              "ES97000B12345678");
    EXPECT_EQ(Elemento(xml, "<LclInstrm>\\s*<Cd>([^<]*)</Cd>"), "B2B");
    EXPECT_EQ(Elemento(xml, "<SeqTp>([^<]*)</SeqTp>"), "FRST");
    EXPECT_EQ(Elemento(xml, "<EndToEndId>([^<]*)</EndToEndId>"), "CTE:123-REC:45");
    EXPECT_EQ(Elemento(xml, "<InstdAmt Ccy=\"EUR\">(250.5)</InstdAmt>"), "250.5");
    EXPECT_EQ(Elemento(xml, "<Nm>(ANO NUEVO[^<]*)</Nm>"), "ANO NUEVO IBERICO, S.L.");
    // Blank bank BIC: NOTPROVIDED in CdtrAgt, and the schema takes it.
    EXPECT_EQ(Elemento(xml, "<CdtrAgt>\\s*<FinInstnId>\\s*<Othr>\\s*<Id>([^<]*)</Id>"),
              "NOTPROVIDED");
    EXPECT_EQ(Elemento(xml, "<BIC>(BSABESBB)</BIC>"), "BSABESBB");
}

TEST(FicheroSepaXml, LoQueElEsquemaRechaza) {
    // What the writer would not write: a blank IBAN (the client without one) and a blank
    // BIC element fail the schema, which is why the checks refuse the first and the
    // writer writes NOTPROVIDED for the second.
    const std::string bueno = FicheroSepaXml(RemesaEjemplo(), RelojFijo());
    std::string sinIban = bueno;
    sinIban.replace(sinIban.find("ES4200491500010123456789"), 24, " ");
    EXPECT_FALSE(ValidaTexto(sinIban));
    std::string bicEnBlanco = bueno;
    bicEnBlanco.replace(bicEnBlanco.find("BSCHESMM"), 8, " ");
    EXPECT_FALSE(ValidaTexto(bicEnBlanco));
}

TEST(FicheroSepaXml, TotalesEnCentimosEnteros) {
    // Amounts whose binary fractions would drift when added as doubles.
    Remesa r = RemesaEjemplo();
    r.efectos.clear();
    for (int i = 0; i < 10; ++i) {
        EfectoRemesa e = RemesaEjemplo().efectos[0];
        e.importe = Value(0.1);
        e.numero = Value(100 + i);
        r.efectos.push_back(e);
    }
    r.efectos[0].importe = Value(999999999.99);
    const std::string xml = FicheroSepaXml(r, RelojFijo());
    EXPECT_EQ(Elemento(xml, "<CtrlSum>([^<]*)</CtrlSum>"), "1000000000.89");
    EXPECT_EQ(Elemento(xml, "<NbOfTxs>([^<]*)</NbOfTxs>"), "10");
    EXPECT_EQ(Elemento(xml, "<InstdAmt Ccy=\"EUR\">(999999999.99)</InstdAmt>"), "999999999.99");
    EXPECT_TRUE(ValidaTexto(xml));
}
