// The bank files' XML writer against Qt's stream writer, whose bytes the golden files hold.
#include "client/util/EscritorXml.h"

#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <functional>

using valmo::util::EscritorXml;

namespace {

// One document written through both writers by the same steps.
struct Paso {
    // Has no default, so a step must name its kind; the two texts may be left out, as in {P::Fin}.
    enum Tipo { Inicio, Atributo, EspacioNombres, Texto, ElementoTexto, Fin } tipo;
    // Element or attribute name, namespace URI, or the text itself, depending on the kind of step.
    const char* a = "";
    // Attribute value, element text or namespace prefix; steps that need none leave it empty.
    const char* b = "";
};

// Produces the expected bytes. No start-document call is made, so neither side's output is
// expected to hold an XML declaration.
std::string ConQt(const std::vector<Paso>& pasos) {
    QString salida;
    QXmlStreamWriter w(&salida);
    // Line breaks and the two-space indent are part of the comparison; EscritorXml is given no
    // such settings and must produce this layout by itself.
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    for (const auto& p : pasos) {
        const QString a = QString::fromUtf8(p.a), b = QString::fromUtf8(p.b);
        switch (p.tipo) {
        case Paso::Inicio:
            w.writeStartElement(a);
            break;
        case Paso::Atributo:
            w.writeAttribute(a, b);
            break;
        case Paso::EspacioNombres:
            // Qt invents a prefix when writeNamespace gets an empty one, so a default namespace
            // needs its own call. EscritorXml receives the empty prefix and has to make this
            // choice itself.
            if (*p.b)
                w.writeNamespace(a, b);
            else
                w.writeDefaultNamespace(a);
            break;
        case Paso::Texto:
            w.writeCharacters(a);
            break;
        case Paso::ElementoTexto:
            w.writeTextElement(a, b);
            break;
        case Paso::Fin:
            w.writeEndElement();
            break;
        }
    }
    return salida.toStdString();
}

// Must map the kinds of step exactly as ConQt does; a new kind needs a case in both switches, or
// the two outputs stop describing the same document.
std::string ConEscritor(const std::vector<Paso>& pasos) {
    std::string salida;
    // The output lands in salida, which is declared first so that it outlives the writer.
    EscritorXml w(salida);
    for (const auto& p : pasos) {
        switch (p.tipo) {
        case Paso::Inicio:
            w.InicioElemento(p.a);
            break;
        case Paso::Atributo:
            w.Atributo(p.a, p.b);
            break;
        case Paso::EspacioNombres:
            w.EspacioNombres(p.a, p.b);
            break;
        case Paso::Texto:
            w.Texto(p.a);
            break;
        case Paso::ElementoTexto:
            w.ElementoTexto(p.a, p.b);
            break;
        case Paso::Fin:
            w.FinElemento();
            break;
        }
    }
    return salida;
}

} // namespace

TEST(EscritorXml, MismosBytesQueElEscritorDeQt) {
    using P = Paso;
    // Attribute and namespace steps must directly follow their Inicio, because Qt accepts them
    // only while the start tag is open. The cases cover what tends to differ between writers:
    // escaping in attributes against text, control characters, empty elements, indentation once
    // text is mixed with elements, and an end with no open element.
    const std::vector<std::pair<const char*, std::vector<Paso>>> casos = {
        {"anidados con espacios de nombres",
         {{P::Inicio, "Document"},
          {P::EspacioNombres, "urn:iso:std:iso:20022:tech:xsd:pain.008.001.02"},
          {P::EspacioNombres, "http://www.w3.org/2001/XMLSchema-instance", "xsi"},
          {P::Inicio, "GrpHdr"},
          {P::ElementoTexto, "MsgId", "PRE2027"},
          {P::Inicio, "InstdAmt"},
          {P::Atributo, "Ccy", "EUR"},
          {P::Texto, "100.5"},
          {P::Fin},
          {P::Fin},
          {P::Fin}}},
        {"caracteres de marcado, acentos y controles",
         {{P::Inicio, "Nm"},
          {P::Atributo, "a", "x\"<&>\t\n\r\x01y"},
          {P::Texto, "Peña & Cía <S.L.> \"él\"\t\n\r\x01\x1f fin"},
          {P::Fin}}},
        {"vacíos: elemento sin nada y texto vacío",
         {{P::Inicio, "A"},
          {P::Inicio, "Vacio"},
          {P::Fin},
          {P::ElementoTexto, "SinTexto", ""},
          {P::Inicio, "B"},
          {P::Inicio, "C"},
          {P::Fin},
          {P::Fin},
          {P::Fin}}},
        {"texto mezclado con elementos",
         {{P::Inicio, "A"},
          {P::Texto, "antes"},
          {P::ElementoTexto, "B", "b"},
          {P::Texto, "después"},
          {P::Fin}}},
        {"fin de más", {{P::Inicio, "A"}, {P::Fin}, {P::Fin}}},
    };
    // The case name is printed on failure, since the two strings alone don't say which document
    // broke.
    for (const auto& [nombre, pasos] : casos)
        EXPECT_EQ(ConEscritor(pasos), ConQt(pasos)) << nombre;
}
