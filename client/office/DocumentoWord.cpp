/*
 * Edits a .docx held in memory. The package bytes stay in paquete_, while the document, its
 * primary header and the macro list are parsed into pugixml trees that the methods change in
 * place. cargaPartes fills the trees and guardaPartes writes document and header back before a
 * save or a copy. Text goes in through InsertaTexto, which takes a position and splits paragraphs
 * at line breaks, for bookmarks, cells, boxes and merge fields alike. Pictures go straight into
 * paquete_ and are referenced by relationship id. Tables are reached through a cache of nodes, so
 * edits that can remove or add tables call invalida first.
 */
#include "client/office/DocumentoWord.h"
#include "client/office/ConversionOffice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace valmo::office {

using pugi::xml_node;

namespace {

// pugixml drops text made of blanks alone by default. The extra flag keeps it when it is its
// parent's single child, so a w:t holding one space survives, while indentation between elements
// still goes.
constexpr unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata_single;
const char* const kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
const char* const kRelImagen =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
const char* const kRelCabecera =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";

std::string U(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

bool Es(xml_node n, const char* nombre) {
    return n && std::strcmp(n.name(), nombre) == 0;
}

void Carga(pugi::xml_document& d, const std::string& xml, const std::string& parte) {
    const auto r = d.load_buffer(xml.data(), xml.size(), kParse, pugi::encoding_utf8);
    if (!r) throw EDocumento("Parte no válida " + parte + ": " + r.description());
}

// The default parse drops the XML declaration, so it is written by hand here and pugixml is told
// not to add its own. Raw format adds no indentation, which could otherwise become part of the
// text.
std::string Serializa(const pugi::xml_document& d) {
    std::ostringstream o;
    o << kDecl;
    d.save(o, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return o.str();
}

// Only characters XML 1.0 can hold; line breaks come back as carriage returns.
QString Limpia(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // The CR of a CR LF pair is skipped and the LF gives the break, so "a\r\nb\nc" becomes
        // "a\rb\rc" with no empty line between a and b.
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r' || c == '\v') {
            out += '\r';
        } else if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out += c;
            out += s[++i];
        } else if (c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
            // Half a surrogate pair cannot be encoded in UTF-8 and is replaced; control characters
            // other than tab and the breaks match no branch and are dropped.
            out += QChar(0xFFFD);
        } else if (c == '\t' || c.unicode() >= 0x20) {
            out += c;
        }
    }
    return out;
}

// Adds a child after despues, or at the start when it is null. The start means after w:pPr, which
// has to stay the paragraph's first child.
xml_node InsertaHijo(xml_node padre, xml_node despues, const char* nombre) {
    if (despues) return padre.insert_child_after(nombre, despues);
    if (xml_node ppr = padre.child("w:pPr")) return padre.insert_child_after(nombre, ppr);
    return padre.prepend_child(nombre);
}

// A run holding `texto` (tabs as tab marks) with a copy of `rPr`.
xml_node AnadeRun(xml_node p, xml_node despues, xml_node rPr, const QString& texto) {
    xml_node r = InsertaHijo(p, despues, "w:r");
    if (rPr) {
        xml_node c = r.append_copy(rPr);
        c.set_name("w:rPr");
    }
    // "a\t\tb" gives a text, two tab marks and a text; the empty piece between the tabs makes no
    // w:t.
    const QStringList trozos = texto.split('\t');
    for (qsizetype i = 0; i < trozos.size(); ++i) {
        if (i > 0) r.append_child("w:tab");
        if (trozos[i].isEmpty()) continue;
        xml_node t = r.append_child("w:t");
        // Without this attribute Word would discard blanks at the ends of the text.
        t.append_attribute("xml:space") = "preserve";
        t.text().set(U(trozos[i]).c_str());
    }
    return r;
}

struct Pos {
    xml_node p;       // the paragraph
    xml_node despues; // the child after which text goes (null: at its start)
};

// Ends the paragraph at the position: what follows moves to a new paragraph with the
// same paragraph properties (the section end, if any, stays with the later one).
Pos PartePárrafo(Pos pos) {
    xml_node p = pos.p;
    xml_node np = p.parent().insert_child_after("w:p", p);
    xml_node ppr = p.child("w:pPr");
    if (ppr) {
        np.append_copy(ppr);
        // A w:sectPr left in both halves would end the section twice.
        if (xml_node s = ppr.child("w:sectPr")) ppr.remove_child(s);
    }
    // With a null position all the content after the properties moves, leaving the first paragraph
    // empty.
    xml_node mueve =
        pos.despues ? pos.despues.next_sibling() : (ppr ? ppr.next_sibling() : p.first_child());
    while (mueve) {
        xml_node sig = mueve.next_sibling();
        np.append_move(mueve);
        mueve = sig;
    }
    return {np, xml_node()};
}

// Writes texto at pos and returns the position after it, so callers can go on or place a mark
// there. "uno\rdos" puts one run in the current paragraph, splits it, and puts the second run at
// the head of the new paragraph, before what used to follow. An empty text returns pos unchanged.
// rPr is copied into each run, so it must outlive the call: callers that delete the formatted runs
// pass a copy.
Pos InsertaTexto(Pos pos, const QString& texto, xml_node rPr) {
    const QStringList partes = Limpia(texto).split('\r');
    for (qsizetype i = 0; i < partes.size(); ++i) {
        if (i > 0) pos = PartePárrafo(pos);
        if (!partes[i].isEmpty()) pos.despues = AnadeRun(pos.p, pos.despues, rPr, partes[i]);
    }
    return pos;
}

// Moves an existing node to the place InsertaHijo would choose for a new one. nodo keeps its
// identity, so handles to it remain good.
void Coloca(xml_node padre, xml_node despues, xml_node nodo) {
    if (despues)
        padre.insert_move_after(nodo, despues);
    else if (xml_node ppr = padre.child("w:pPr"); ppr && ppr != nodo)
        padre.insert_move_after(nodo, ppr);
    else
        padre.prepend_move(nodo);
}

bool MismoNombre(const char* a, const QString& b) {
    return QString::fromUtf8(a).compare(b, Qt::CaseInsensitive) == 0;
}

xml_node Marca(const pugi::xml_document& d, const QString& nombre) {
    return d.find_node([&](xml_node n) {
        return Es(n, "w:bookmarkStart") && MismoNombre(n.attribute("w:name").value(), nombre);
    });
}

// An end mark has no name; it is paired with its start by w:id.
xml_node FinDe(const pugi::xml_document& d, xml_node inicio) {
    const std::string id = inicio.attribute("w:id").value();
    return d.find_node(
        [&](xml_node n) { return Es(n, "w:bookmarkEnd") && id == n.attribute("w:id").value(); });
}

xml_node Ancestro(xml_node n, const char* nombre) {
    for (n = n.parent(); n; n = n.parent())
        if (Es(n, nombre)) return n;
    return {};
}

// The child of `padre` that holds `n` (or n itself).
xml_node HijoQueContiene(xml_node padre, xml_node n) {
    while (n && n.parent() != padre)
        n = n.parent();
    return n;
}

// Appends plain text to out, recursing through elements it does not know. A paragraph ends in a
// newline; a cell loses its last newline and gets a tab, and a row loses its last tab and gets a
// newline. A row with cells A and B therefore gives "A\tB\n". Field instructions and deleted text
// are left out.
void TextoDe(xml_node n, QString& out) {
    for (xml_node c : n.children()) {
        if (c.type() != pugi::node_element) continue;
        if (Es(c, "w:t"))
            out += QString::fromUtf8(c.text().get());
        else if (Es(c, "w:tab"))
            out += '\t';
        else if (Es(c, "w:br") || Es(c, "w:cr"))
            out += '\n';
        else if (Es(c, "w:instrText") || Es(c, "w:delText"))
            continue;
        else if (Es(c, "w:p")) {
            TextoDe(c, out);
            out += '\n';
        } else if (Es(c, "w:tc")) {
            QString celda;
            TextoDe(c, celda);
            if (celda.endsWith('\n')) celda.chop(1);
            out += celda + '\t';
        } else if (Es(c, "w:tr")) {
            TextoDe(c, out);
            if (out.endsWith('\t')) out.chop(1);
            out += '\n';
        } else
            TextoDe(c, out);
    }
}

// The formatting a text written at the bookmark takes: its first run's, else the run
// before it, else the paragraph mark's.
xml_node FormatoEn(xml_node inicio, xml_node fin) {
    // The first run found decides even when it has no w:rPr: the result is then null and the new
    // text is unformatted. Only siblings of the start mark are searched.
    for (xml_node n = inicio.next_sibling(); n && n != fin; n = n.next_sibling())
        if (Es(n, "w:r")) return n.child("w:rPr");
    for (xml_node n = inicio.previous_sibling(); n; n = n.previous_sibling())
        if (Es(n, "w:r")) return n.child("w:rPr");
    if (Es(inicio.parent(), "w:p")) return inicio.parent().child("w:pPr").child("w:rPr");
    return {};
}

// Removes start and end marks at any depth. It is used on copied content: Marca returns the first
// match in the document, so a repeated name would make later edits ambiguous. The next sibling is
// read before the removal, which invalidates c.
void QuitaMarcas(xml_node n) {
    std::vector<xml_node> fuera;
    for (xml_node c = n.first_child(); c;) {
        xml_node sig = c.next_sibling();
        if (Es(c, "w:bookmarkStart") || Es(c, "w:bookmarkEnd"))
            n.remove_child(c);
        else
            QuitaMarcas(c);
        c = sig;
    }
}

// Empties a paragraph, keeping its properties and giving its mark the formatting of its
// first run, so text written into it later looks the same.
void VaciaPárrafo(xml_node p) {
    xml_node rPr = p.child("w:r").child("w:rPr");
    if (rPr) {
        xml_node ppr = p.child("w:pPr") ? p.child("w:pPr") : p.prepend_child("w:pPr");
        if (xml_node viejo = ppr.child("w:rPr")) ppr.remove_child(viejo);
        // Within w:pPr the run formatting has to come before the section properties.
        if (xml_node s = ppr.child("w:sectPr"))
            ppr.insert_move_before(rPr, s);
        else
            ppr.append_move(rPr);
    }
    for (xml_node c = p.first_child(); c;) {
        xml_node sig = c.next_sibling();
        if (!Es(c, "w:pPr")) p.remove_child(c);
        c = sig;
    }
}

int Atributo(xml_node n, const char* a) {
    return n.attribute(a).as_int();
}

// Relationships live in a _rels folder beside their part: "word/document.xml" gives
// "word/_rels/document.xml.rels". Without a slash rfind gives npos, and npos + 1 wraps to 0, so
// the folder is empty.
std::string RutaRels(const std::string& parte) {
    const auto barra = parte.rfind('/');
    return parte.substr(0, barra + 1) + "_rels/" + parte.substr(barra + 1) + ".rels";
}

QSize Ajusta(QSize pixeles, int anchoMax, int altoMax) {
    // EMU at 96 dpi.
    double w = pixeles.width() * 9525.0, h = pixeles.height() * 9525.0;
    // An unknown size becomes one inch square, which also keeps the divisions below from dividing
    // by zero.
    if (w <= 0 || h <= 0) w = h = 914400;
    // One factor for both sides keeps the proportions, and pictures are shrunk but not enlarged.
    // 1000 x 500 pixels are 9525000 x 4762500 EMU; with a limit of 5486400 x 8229600 the factor is
    // 0.576, giving about 5486400 x 2743200.
    const double f = std::min({1.0 * anchoMax / w, 1.0 * altoMax / h});
    if (f < 1.0) w *= f, h *= f;
    return QSize(int(w), int(h));
}

// Builds a run with an inline picture, its size written both for the line layout and for the
// shape. The prefixes w, wp and r are used without being declared here, so the fragment is valid
// only inside a part that went through DeclaraEspacios.
std::string XmlImagen(const std::string& rid, QSize emu, int id) {
    const std::string cx = std::to_string(emu.width()), cy = std::to_string(emu.height()),
                      n = std::to_string(id);
    return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
           "<wp:extent cx=\"" +
           cx + "\" cy=\"" + cy + "\"/><wp:docPr id=\"" + n + "\" name=\"Imagen " + n +
           "\"/><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/"
           "drawingml/2006/main\"><a:graphicData uri=\"http://schemas.openxmlformats.org/"
           "drawingml/2006/picture\"><pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/"
           "drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr id=\"" +
           n + "\" name=\"imagen" + n +
           "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + rid +
           "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off "
           "x=\"0\" y=\"0\"/><a:ext cx=\"" +
           cx + "\" cy=\"" + cy +
           "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
           "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

void Declara(xml_node raiz, const char* prefijo, const char* uri) {
    if (!raiz.attribute(prefijo)) raiz.append_attribute(prefijo) = uri;
}

void DeclaraEspacios(pugi::xml_document& d) {
    xml_node raiz = d.document_element();
    Declara(raiz, "xmlns:w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main");
    Declara(raiz, "xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    Declara(raiz, "xmlns:wp",
            "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing");
}

// Writes `bytes` to `destino` so that it is either whole or absent.
void EscribeEntero(const QString& origen, const QString& destino) {
    // Kept in the destination's folder so that the rename does not cross file systems.
    const QString tmp = destino + QStringLiteral(".%1.tmp").arg(::getpid());
    QFile::remove(tmp);
    if (!QFile::copy(origen, tmp) || std::rename(QFile::encodeName(tmp).constData(),
                                                 QFile::encodeName(destino).constData()) != 0) {
        QFile::remove(tmp);
        throw EDocumento("No se puede escribir " + destino.toStdString());
    }
}

// The merge fields of a node: simple ones and complex ones (begin, instruction,
// separator, result, end, all in one paragraph).
QString CampoDe(const QString& instruccion) {
    // Gives the field name, or an empty text for other instructions: MERGEFIELD City \*
    // MERGEFORMAT gives City, and PAGE gives nothing. A name in quotes may hold spaces, which the
    // split would cut, so it is taken from the whole instruction; with no closing quote, just the
    // first word is used.
    QStringList t = instruccion.simplified().split(' ');
    if (t.size() < 2 || t[0].compare("MERGEFIELD", Qt::CaseInsensitive) != 0) return QString();
    QString n = t[1];
    if (n.startsWith('"')) {
        const QString s = instruccion.simplified();
        const int a = int(s.indexOf('"')), b = int(s.indexOf('"', a + 1));
        n = b > a ? s.mid(a + 1, b - a - 1) : n.mid(1);
    }
    return n;
}

struct CampoComplejo {
    xml_node inicio, fin; // the runs of begin and end
    QString nombre;
    xml_node rPr;
};

std::vector<CampoComplejo> CamposComplejos(xml_node raiz) {
    std::vector<CampoComplejo> out;
    std::vector<xml_node> comienzos;
    // Returning false makes find_node visit the whole tree, so it serves as a plain walk that
    // collects the begin runs.
    raiz.find_node([&](xml_node n) {
        if (Es(n, "w:fldChar") && std::strcmp(n.attribute("w:fldCharType").value(), "begin") == 0)
            comienzos.push_back(n.parent());
        return false;
    });
    for (xml_node b : comienzos) {
        CampoComplejo c;
        c.inicio = b;
        QString instr;
        // nivel counts fields nested in this one, and text counts at level 1 alone. For begin,
        // instruction, separate, result, end it goes to 1, gathers the instruction until separate,
        // takes the result's formatting, and drops to 0 at the end, which becomes fin. A field
        // inside the result goes through level 2 and changes nothing; it has its own entry in
        // comienzos.
        int nivel = 0;
        bool resultado = false;
        for (xml_node r = b; r; r = r.next_sibling()) {
            xml_node fc = r.child("w:fldChar");
            const std::string tipo = fc ? fc.attribute("w:fldCharType").value() : "";
            if (tipo == "begin") ++nivel;
            if (tipo == "end" && --nivel == 0) {
                c.fin = r;
                break;
            }
            if (nivel == 1 && tipo == "separate") resultado = true;
            if (nivel == 1 && !resultado)
                for (xml_node it : r.children("w:instrText"))
                    instr += QString::fromUtf8(it.text().get());
            if (nivel == 1 && resultado && !c.rPr && r.child("w:t")) c.rPr = r.child("w:rPr");
        }
        // The walk covers siblings, so a field whose end lies in another paragraph is left out.
        if (!c.fin) continue;
        c.nombre = CampoDe(instr);
        if (!c.rPr) c.rPr = b.child("w:rPr");
        if (!c.nombre.isEmpty()) out.push_back(c);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------- loading and saving

std::unique_ptr<DocumentoWord> DocumentoWord::Abre(const QString& archivo) {
    std::unique_ptr<DocumentoWord> d(new DocumentoWord());
    d->paquete_ = Paquete::Lee(archivo);
    d->cargaPartes();
    return d;
}

std::unique_ptr<DocumentoWord> DocumentoWord::Copia() const {
    std::unique_ptr<DocumentoWord> d(new DocumentoWord());
    d->paquete_ = paquete_;
    // paquete_ still holds the parts as they were loaded, so the edited trees must be written into
    // the copied package before they are parsed again. imagenes_ goes along to continue the
    // picture numbering.
    guardaPartes(d->paquete_);
    d->cargaPartes();
    d->imagenes_ = imagenes_;
    return d;
}

void DocumentoWord::cargaPartes() {
    invalida();
    Carga(doc_, paquete_.Parte("word/document.xml"), "word/document.xml");
    if (!cuerpo()) throw EDocumento("El documento no tiene cuerpo");
    DeclaraEspacios(doc_);
    parteCabecera_.clear();
    cabecera_.reset();
    // The primary header of the first section.
    xml_node sect = doc_.select_node("//w:sectPr").node();
    std::string rid;
    // A reference without a type counts as the default one; those for first or even pages are
    // passed over.
    for (xml_node h : sect.children("w:headerReference"))
        if (std::strcmp(h.attribute("w:type").value(), "default") == 0 || !h.attribute("w:type"))
            rid = h.attribute("r:id").value();
    if (!rid.empty() && paquete_.Tiene("word/_rels/document.xml.rels")) {
        pugi::xml_document rels;
        Carga(rels, paquete_.Parte("word/_rels/document.xml.rels"), "document.xml.rels");
        for (xml_node r : rels.document_element().children("Relationship"))
            if (rid == r.attribute("Id").value()) {
                std::string t = r.attribute("Target").value();
                // Targets are relative to word/ unless they start with a slash: "header1.xml" and
                // "/word/header1.xml" both give "word/header1.xml". If that part is absent
                // parteCabecera_ stays empty, and the box methods then find no shapes.
                if (t.rfind("/", 0) == 0)
                    t = t.substr(1);
                else
                    t = "word/" + t;
                if (paquete_.Tiene(t)) parteCabecera_ = t;
            }
    }
    if (!parteCabecera_.empty()) {
        Carga(cabecera_, paquete_.Parte(parteCabecera_), parteCabecera_);
        DeclaraEspacios(cabecera_);
    }
    macros_.reset();
    if (paquete_.Tiene("valmo/macros.xml"))
        Carga(macros_, paquete_.Parte("valmo/macros.xml"), "valmo/macros.xml");
}

// Pictures, relationships and content types are not written here because anadeImagen has already
// put them in paquete_.
void DocumentoWord::guardaPartes(Paquete& p) const {
    p.Pon("word/document.xml", Serializa(doc_));
    if (!parteCabecera_.empty()) p.Pon(parteCabecera_, Serializa(cabecera_));
}

void DocumentoWord::Guarda(const QString& archivo) const {
    // The parts go into a copy, so saving leaves this object as it was.
    Paquete p = paquete_;
    guardaPartes(p);
    p.Escribe(archivo);
}

void DocumentoWord::ExportaPdf(const QString& archivo) const {
    QTemporaryDir dir;
    if (!dir.isValid()) throw EDocumento(dir.errorString().toStdString());
    const QString docx = dir.filePath(QStringLiteral("documento.docx"));
    Guarda(docx);
    QString error;
    const QString pdf = ConvertWithOffice(docx, QStringLiteral("pdf"), dir.path(), &error);
    if (pdf.isEmpty()) throw EDocumento(error.toStdString());
    // The PDF must be copied out before dir goes out of scope and deletes it.
    EscribeEntero(pdf, archivo);
}

xml_node DocumentoWord::cuerpo() const {
    return doc_.document_element().child("w:body");
}

std::string DocumentoWord::XmlCuerpo() const {
    std::ostringstream o;
    cuerpo().print(o, "", pugi::format_raw);
    return o.str();
}

QString DocumentoWord::Texto() const {
    QString out;
    TextoDe(cuerpo(), out);
    return out;
}

// ---------------------------------------------------------------- bookmarks

bool DocumentoWord::ExisteMarcador(const QString& nombre) const {
    return bool(Marca(doc_, nombre));
}

// Replaces what the bookmark covers with texto and keeps the bookmark around the new text, so it
// can be filled again. It clears the content between the marks, brings the end mark into the
// start's paragraph, writes the text and moves the end mark behind it. With the marks shown as
// brackets, the paragraphs "Dear [A", "B" and "C] end" filled with X become the single paragraph
// "Dear [X] end". False means there is no such bookmark.
bool DocumentoWord::TextoMarcador(const QString& nombre, const QString& texto) {
    invalida();
    xml_node s = Marca(doc_, nombre);
    if (!s) return false;
    // A start without its end gets one right after it, so the bookmark is treated as empty and
    // nothing is deleted.
    xml_node e = FinDe(doc_, s);
    if (!e)
        e = s.parent().insert_child_after("w:bookmarkEnd", s),
        e.append_attribute("w:id") = s.attribute("w:id").value();
    // The formatting is copied to a document of its own because the run it comes from is usually
    // deleted below.
    pugi::xml_document formato;
    if (xml_node f = FormatoEn(s, e)) formato.append_copy(f);
    // A bookmark around whole paragraphs: its text goes in a paragraph of its own.
    if (!Es(s.parent(), "w:p")) {
        xml_node p = s.parent().insert_child_after("w:p", s);
        p.append_move(s);
    }
    xml_node ps = s.parent();
    if (e.parent() == ps) {
        for (xml_node n = s.next_sibling(); n && n != e;) {
            xml_node sig = n.next_sibling();
            ps.remove_child(n);
            n = sig;
        }
    } else {
        // The marks are in different places: the rest of the first paragraph goes, then the blocks
        // between the one holding the start and the one holding the end.
        for (xml_node n = s.next_sibling(); n;) {
            xml_node sig = n.next_sibling();
            ps.remove_child(n);
            n = sig;
        }
        xml_node pe = Es(e.parent(), "w:p") ? e.parent() : xml_node();
        xml_node bs = HijoQueContiene(ps.parent(), ps);
        xml_node be = HijoQueContiene(ps.parent(), e);
        // be is null when the end lies outside the start's container; no blocks are removed then.
        if (be) {
            for (xml_node n = bs.next_sibling(); n && n != be;) {
                xml_node sig = n.next_sibling();
                ps.parent().remove_child(n);
                n = sig;
            }
        }
        // The end is in a sibling paragraph. Its content before the mark is deleted, the mark and
        // what follows join the first paragraph, and the emptied paragraph goes.
        if (pe && be == pe) {
            for (xml_node n = pe.first_child(); n && n != e;) {
                xml_node sig = n.next_sibling();
                if (!Es(n, "w:pPr")) pe.remove_child(n);
                n = sig;
            }
            for (xml_node n = pe.first_child(); n;) {
                xml_node sig = n.next_sibling();
                if (!Es(n, "w:pPr")) ps.append_move(n);
                n = sig;
            }
            pe.parent().remove_child(pe);
        } else {
            // The end is somewhere else, such as inside a table cell or between blocks. Its
            // container stays, losing what precedes the mark in that paragraph, and the mark alone
            // moves next to the start.
            if (pe)
                for (xml_node n = pe.first_child(); n && n != e;) {
                    xml_node sig = n.next_sibling();
                    if (!Es(n, "w:pPr")) pe.remove_child(n);
                    n = sig;
                }
            ps.insert_move_after(e, s);
        }
    }
    const Pos fin = InsertaTexto({ps, s}, texto, formato.first_child());
    // Line breaks in texto carry the end mark along to the head of the last new paragraph, before
    // the text; this puts it after the text.
    Coloca(fin.p, fin.despues, e);
    return true;
}

QString DocumentoWord::TextoDeMarcador(const QString& nombre) const {
    xml_node s = Marca(doc_, nombre);
    if (!s) return QString();
    xml_node e = FinDe(doc_, s);
    // Everything in document order between the two marks.
    QString out;
    bool dentro = false;
    struct Paseo : pugi::xml_tree_walker {
        xml_node s, e;
        bool* dentro;
        QString* out;
        // Called for each node in document order; dentro turns on at the start mark, and returning
        // false at the end mark stops the walk. A paragraph adds its break on entry, and just when
        // text was already gathered, so the result does not begin with one.
        bool for_each(xml_node& n) override {
            if (n == s) *dentro = true;
            if (n == e) return false;
            if (!*dentro) return true;
            if (Es(n, "w:t"))
                *out += QString::fromUtf8(n.text().get());
            else if (Es(n, "w:tab"))
                *out += '\t';
            else if (Es(n, "w:p") && out->size() > 0)
                *out += '\r';
            else if (Es(n, "w:drawing"))
                *out += QStringLiteral("[imagen]");
            return true;
        }
    } paseo;
    paseo.s = s;
    paseo.e = e;
    paseo.dentro = &dentro;
    paseo.out = &out;
    // traverse is not const in pugixml; the walker reads and changes nothing.
    const_cast<pugi::xml_document&>(doc_).traverse(paseo);
    return out;
}

bool DocumentoWord::ImagenMarcador(const QString& nombre, const QByteArray& imagen, QSize pixeles) {
    // Emptying the bookmark first leaves the two marks side by side, so a picture inserted after
    // the start lies between them and is removed by the next fill.
    if (!TextoMarcador(nombre, QString())) return false;
    xml_node s = Marca(doc_, nombre);
    const std::string rid = anadeImagen("word/document.xml", imagen);
    pugi::xml_document frag;
    // The limits are 6 by 9 inches at 914400 EMU an inch. anadeImagen has just raised imagenes_,
    // so it must run before the id is built; ids here start above 1000 and those of header
    // pictures above 2000.
    frag.load_string(XmlImagen(rid, Ajusta(pixeles, 5486400, 8229600), 1000 + imagenes_).c_str(),
                     kParse);
    s.parent().insert_copy_after(frag.first_child(), s);
    return true;
}

// Stores the picture in the package and returns the id by which parteOrigen can refer to it. The
// type is told by the first bytes, and other formats throw before the package is touched.
// Relationship ids belong to one part, so a picture for the header must be registered with the
// header's part name.
std::string DocumentoWord::anadeImagen(const std::string& parteOrigen, const QByteArray& imagen) {
    const bool png = imagen.startsWith("\x89PNG");
    const bool jpg = imagen.startsWith("\xFF\xD8");
    if (!png && !jpg) throw EDocumento("Formato de imagen no admitido");
    const std::string ext = png ? "png" : "jpeg";
    std::string nombre;
    // The counter skips names already in the package, such as those of a document this program
    // saved before.
    do
        nombre = "media/valmo" + std::to_string(++imagenes_) + "." + ext;
    while (paquete_.Tiene("word/" + nombre));
    paquete_.Pon("word/" + nombre, std::string(imagen.constData(), size_t(imagen.size())));
    // Content type of the extension.
    pugi::xml_document tipos;
    Carga(tipos, paquete_.Parte("[Content_Types].xml"), "[Content_Types].xml");
    bool hay = false;
    for (xml_node d : tipos.document_element().children("Default"))
        if (QString::fromUtf8(d.attribute("Extension").value())
                .compare(QString::fromStdString(ext), Qt::CaseInsensitive) == 0)
            hay = true;
    // Word needs a content type for each extension in the package; it is added once and prepended,
    // ahead of the entries for single parts.
    if (!hay) {
        xml_node d = tipos.document_element().prepend_child("Default");
        d.append_attribute("Extension") = ext.c_str();
        d.append_attribute("ContentType") = ("image/" + ext).c_str();
        paquete_.Pon("[Content_Types].xml", Serializa(tipos));
    }
    const std::string relsParte = RutaRels(parteOrigen);
    pugi::xml_document rels;
    if (paquete_.Tiene(relsParte))
        Carga(rels, paquete_.Parte(relsParte), relsParte);
    else
        rels.append_child("Relationships").append_attribute("xmlns") =
            "http://schemas.openxmlformats.org/package/2006/relationships";
    std::string rid;
    int k = 0;
    do
        rid = "rIdValmo" + std::to_string(++k);
    while (rels.document_element().find_child_by_attribute("Relationship", "Id", rid.c_str()));
    xml_node r = rels.document_element().append_child("Relationship");
    r.append_attribute("Id") = rid.c_str();
    r.append_attribute("Type") = kRelImagen;
    r.append_attribute("Target") = nombre.c_str();
    paquete_.Pon(relsParte, Serializa(rels));
    return rid;
}

// ---------------------------------------------------------------- tables

DocumentoWord::Tabla& DocumentoWord::cacheTabla(int n) const {
    if (!tablasValidas_) {
        tablas_.clear();
        for (const auto& x : doc_.select_nodes("/w:document/w:body//w:tbl[not(ancestor::w:tbl)]"))
            tablas_.push_back({x.node(), {}, -1});
        tablasValidas_ = true;
    }
    if (n < 1 || size_t(n) > tablas_.size())
        throw EDocumento("El documento no tiene la tabla " + std::to_string(n));
    Tabla& t = tablas_[size_t(n - 1)];
    if (t.columnas < 0) {
        for (xml_node r : t.tbl.children("w:tr"))
            t.filas.push_back(r);
        // The grid gives the column count; a table without one uses its longest row.
        int c = 0;
        for (xml_node g : t.tbl.child("w:tblGrid").children("w:gridCol"))
            (void)g, ++c;
        if (c == 0)
            for (xml_node r : t.filas) {
                int k = 0;
                for (xml_node x : r.children("w:tc"))
                    (void)x, ++k;
                c = std::max(c, k);
            }
        t.columnas = c;
    }
    return t;
}

xml_node DocumentoWord::tabla(int n) const {
    return cacheTabla(n).tbl;
}

int DocumentoWord::Tablas() const {
    // The call is made to fill the cache; with no tables it throws, and the count is then zero.
    try {
        cacheTabla(1);
    } catch (const EDocumento&) {
    }
    return int(tablas_.size());
}

int DocumentoWord::Filas(int t) const {
    return int(cacheTabla(t).filas.size());
}

int DocumentoWord::Columnas(int t) const {
    return cacheTabla(t).columnas;
}

xml_node DocumentoWord::celda(int t, int fila, int col) const {
    const Tabla& tb = cacheTabla(t);
    if (fila >= 1 && size_t(fila) <= tb.filas.size()) {
        // Counts the cells the row really holds: a cell spanning two columns counts once, so col
        // is a position in the row and not a grid column.
        int j = 0;
        for (xml_node c : tb.filas[size_t(fila - 1)].children("w:tc"))
            if (++j == col) return c;
    }
    throw EDocumento("La celda pedida no existe en la tabla " + std::to_string(t));
}

void DocumentoWord::AnadeFila(int t) {
    Tabla& tb = cacheTabla(t);
    if (tb.filas.empty()) throw EDocumento("La tabla " + std::to_string(t) + " no tiene filas");
    xml_node ultima = tb.filas.back();
    // The new row is made from the last one's properties only: its cells' content is
    // never copied in to be removed again.
    xml_node nueva = tb.tbl.insert_child_after("w:tr", ultima);
    for (pugi::xml_attribute a : ultima.attributes())
        nueva.append_copy(a);
    for (xml_node c : ultima.children()) {
        if (Es(c, "w:trPr") || Es(c, "w:tblPrEx")) {
            nueva.append_copy(c);
            continue;
        }
        if (!Es(c, "w:tc")) continue;
        xml_node tc = nueva.append_child("w:tc");
        if (xml_node tcPr = c.child("w:tcPr")) tc.append_copy(tcPr);
        xml_node p = tc.append_child("w:p");
        xml_node origen = c.child("w:p");
        xml_node ppr = origen.child("w:pPr");
        // The formatting of the first run, or else the paragraph mark's, is stored in the new
        // paragraph's mark, where InsertaEnCelda looks when a cell has no runs.
        xml_node rPr = origen.child("w:r").child("w:rPr");
        if (!rPr) rPr = ppr.child("w:rPr");
        if (ppr || rPr) {
            xml_node nppr = p.append_child("w:pPr");
            // w:rPr is left out because it is added afterwards, and w:sectPr because a copy would
            // start another section.
            for (xml_node x : ppr.children())
                if (!Es(x, "w:rPr") && !Es(x, "w:sectPr")) nppr.append_copy(x);
            if (rPr) nppr.append_copy(rPr);
        }
    }
    // The cached list grows with the table, so filling a long table row by row does not search the
    // document again.
    tb.filas.push_back(nueva);
}

void DocumentoWord::InsertaEnCelda(int t, int fila, int col, const QString& texto) {
    xml_node tc = celda(t, fila, col);
    xml_node p;
    // Text is added to the cell's last paragraph, with the formatting of the last run that has
    // some.
    for (xml_node c : tc.children("w:p"))
        p = c;
    if (!p) p = tc.append_child("w:p");
    xml_node rPr;
    for (xml_node r : p.children("w:r"))
        if (r.child("w:rPr")) rPr = r.child("w:rPr");
    if (!rPr) rPr = p.child("w:pPr").child("w:rPr");
    // Text only goes after what the cell holds: the format node stays where it is.
    xml_node ultimo = p.last_child();
    // A paragraph whose last child is its properties is empty; the null position puts the text
    // right after them.
    if (Es(ultimo, "w:pPr")) ultimo = xml_node();
    InsertaTexto({p, ultimo}, texto, rPr);
}

QString DocumentoWord::TextoCelda(int t, int fila, int col) const {
    QString out;
    TextoDe(celda(t, fila, col), out);
    if (out.endsWith('\n')) out.chop(1);
    return out;
}

// ---------------------------------------------------------------- header boxes

xml_node DocumentoWord::caja(int n) const {
    std::vector<xml_node> formas;
    // Word writes a shape twice, in mc:Choice and again in mc:Fallback for older readers. Skipping
    // the fallback gives each shape one number, from 1 in document order.
    if (!parteCabecera_.empty())
        cabecera_.find_node([&](xml_node x) {
            if (Es(x, "wp:anchor") && !Ancestro(x, "mc:Fallback")) formas.push_back(x);
            return false;
        });
    if (n < 1 || size_t(n) > formas.size())
        throw EDocumento("La cabecera no tiene la forma " + std::to_string(n));
    return formas[size_t(n - 1)];
}

int DocumentoWord::CajasCabecera() const {
    int n = 0;
    if (!parteCabecera_.empty())
        cabecera_.find_node([&](xml_node x) {
            // Must use the same test as caja, or the count would not match the numbers accepted
            // there.
            if (Es(x, "wp:anchor") && !Ancestro(x, "mc:Fallback")) ++n;
            return false;
        });
    return n;
}

void DocumentoWord::TextoCaja(int n, const QString& texto) {
    xml_node c = caja(n);
    xml_node contenido = c.find_node([](xml_node x) { return Es(x, "w:txbxContent"); });
    if (!contenido) throw EDocumento("La forma " + std::to_string(n) + " no admite texto");
    xml_node p0 = contenido.child("w:p");
    // The first paragraph is copied and emptied in a separate document, because the box loses all
    // its content before the copy comes back as the model for the new text.
    pugi::xml_document guarda;
    if (p0) {
        guarda.append_copy(p0);
        VaciaPárrafo(guarda.first_child());
    }
    for (xml_node x = contenido.first_child(); x;) {
        xml_node sig = x.next_sibling();
        contenido.remove_child(x);
        x = sig;
    }
    xml_node p = guarda.first_child() ? contenido.append_copy(guarda.first_child())
                                      : contenido.append_child("w:p");
    pugi::xml_document formato;
    if (xml_node f = p.child("w:pPr").child("w:rPr")) formato.append_copy(f);
    InsertaTexto({p, xml_node()}, texto, formato.first_child());
}

QString DocumentoWord::TextoDeCaja(int n) const {
    QString out;
    xml_node contenido = caja(n).find_node([](xml_node x) { return Es(x, "w:txbxContent"); });
    TextoDe(contenido, out);
    if (out.endsWith('\n')) out.chop(1);
    return out;
}

QSize DocumentoWord::TamanoCaja(int n) const {
    xml_node e = caja(n).child("wp:extent");
    return QSize(Atributo(e, "cx"), Atributo(e, "cy"));
}

void DocumentoWord::AnchoCaja(int n, int emu) {
    xml_node c = caja(n);
    c.child("wp:extent").attribute("cx").set_value(emu);
    // The width is stored twice, in the anchor and in the shape's own transform, and both must
    // agree. Anything inside the box's text is skipped, so a picture placed there keeps its size.
    if (xml_node ext = c.find_node([](xml_node x) {
            return Es(x, "a:ext") && Es(x.parent(), "a:xfrm") && !Ancestro(x, "w:txbxContent");
        }))
        ext.attribute("cx").set_value(emu);
}

void DocumentoWord::ImagenEnCaja(int n, const QByteArray& imagen, QSize pixeles) {
    // Writing a blank replaces the old content with one paragraph; removing its run leaves that
    // paragraph with its properties, ready for the picture.
    TextoCaja(n, QStringLiteral(" "));
    const QSize caja = TamanoCaja(n);
    // The local caja hides the method of that name, hence this->.
    xml_node contenido = this->caja(n).find_node([](xml_node x) { return Es(x, "w:txbxContent"); });
    xml_node p = contenido.child("w:p");
    for (xml_node r = p.child("w:r"); r; r = p.child("w:r"))
        p.remove_child(r);
    const std::string rid = anadeImagen(parteCabecera_, imagen);
    // Inside the box's default insets.
    const QSize emu = Ajusta(pixeles, std::max(caja.width() - 182880, 91440),
                             std::max(caja.height() - 91440, 91440));
    pugi::xml_document frag;
    frag.load_string(XmlImagen(rid, emu, 2000 + imagenes_).c_str(), kParse);
    p.append_copy(frag.first_child());
}

bool DocumentoWord::CajaTieneImagen(int n) const {
    return bool(caja(n).find_node([](xml_node x) { return Es(x, "pic:pic"); }));
}

// ---------------------------------------------------------------- merge

QStringList DocumentoWord::CamposCombinacion() const {
    QStringList out;
    doc_.find_node([&](xml_node n) {
        if (Es(n, "w:fldSimple")) {
            const QString c = CampoDe(QString::fromUtf8(n.attribute("w:instr").value()));
            if (!c.isEmpty()) out << c;
        }
        return false;
    });
    for (const CampoComplejo& c : CamposComplejos(cuerpo()))
        out << c.nombre;
    return out;
}

namespace {

void SustituyeCampos(xml_node raiz, const DatosCombinacion& datos, const QStringList& fila) {
    // Names match without regard to case and the first match wins. A field with no column, or a
    // row too short to reach it, gives an empty text, so the field disappears.
    auto valor = [&](const QString& nombre) {
        for (qsizetype i = 0; i < datos.nombres.size(); ++i)
            if (datos.nombres[i].compare(nombre, Qt::CaseInsensitive) == 0)
                return i < fila.size() ? fila[i] : QString();
        return QString();
    };
    // The fields are collected before any is replaced, because replacing them would change the
    // tree during the walk.
    std::vector<xml_node> simples;
    raiz.find_node([&](xml_node n) {
        if (Es(n, "w:fldSimple")) simples.push_back(n);
        return false;
    });
    for (xml_node f : simples) {
        const QString nombre = CampoDe(QString::fromUtf8(f.attribute("w:instr").value()));
        if (nombre.isEmpty()) continue;
        pugi::xml_document formato;
        if (xml_node r = f.child("w:r").child("w:rPr")) formato.append_copy(r);
        // Parent and previous sibling are read now, while f still exists; a null antes means the
        // start of the paragraph.
        xml_node p = f.parent(), antes = f.previous_sibling();
        p.remove_child(f);
        InsertaTexto({p, antes}, valor(nombre), formato.first_child());
    }
    for (const CampoComplejo& c : CamposComplejos(raiz)) {
        pugi::xml_document formato;
        if (c.rPr) formato.append_copy(c.rPr);
        xml_node p = c.inicio.parent(), antes = c.inicio.previous_sibling();
        // Removes the runs from begin to end inclusive, instruction and old result with them.
        for (xml_node n = c.inicio; n;) {
            xml_node sig = n.next_sibling();
            const bool ultimo = n == c.fin;
            p.remove_child(n);
            if (ultimo) break;
            n = sig;
        }
        InsertaTexto({p, antes}, valor(c.nombre), formato.first_child());
    }
}

} // namespace

// Builds one document with a copy of the body per row. The blocks are kept in plantilla, a
// separate tree, because the body is emptied and then filled from them. Three rows from a template
// with one section give three sections: two end in a paragraph and the last uses the body's own
// section properties.
std::unique_ptr<DocumentoWord> DocumentoWord::Combina(const DatosCombinacion& datos) const {
    std::unique_ptr<DocumentoWord> d = Copia();
    xml_node body = d->cuerpo();
    xml_node sect = body.child("w:sectPr");
    std::vector<xml_node> bloques;
    pugi::xml_document plantilla;
    xml_node raiz = plantilla.append_child("cuerpo");
    for (xml_node n : body.children())
        if (n != sect) raiz.append_copy(n);
    d->VaciaCuerpo();
    body.remove_child(body.first_child()); // the empty paragraph VaciaCuerpo leaves
    for (size_t i = 0; i < datos.filas.size(); ++i) {
        xml_node primero, ultimo;
        for (xml_node n : raiz.children()) {
            ultimo = sect ? body.insert_copy_before(n, sect) : body.append_copy(n);
            if (!primero) primero = ultimo;
        }
        // Walks siblings instead of counting blocks, because a value with line breaks adds
        // paragraphs between primero and ultimo.
        for (xml_node n = primero; n && n != sect; n = n.next_sibling()) {
            SustituyeCampos(n, datos, datos.filas[i]);
            // The first letter keeps its bookmarks; the others drop them so that names are not
            // repeated.
            if (i > 0) QuitaMarcas(n);
            if (n == ultimo) break;
        }
        if (i + 1 < datos.filas.size() && sect) {
            // The copy ends a section: the next starts on a new page with the same setup.
            xml_node fin = sect.previous_sibling();
            // Section properties in mid-document must sit in a paragraph, so one is added when the
            // letter ends in something else, such as a table.
            if (!Es(fin, "w:p")) fin = body.insert_child_before("w:p", sect);
            xml_node ppr = fin.child("w:pPr") ? fin.child("w:pPr") : fin.prepend_child("w:pPr");
            if (xml_node viejo = ppr.child("w:sectPr")) ppr.remove_child(viejo);
            xml_node s = ppr.append_copy(sect);
            if (xml_node tipo = s.child("w:type")) s.remove_child(tipo);
            xml_node tipo = s.prepend_child("w:type");
            tipo.append_attribute("w:val") = "nextPage";
        }
    }
    // Without rows this puts back the empty paragraph removed above.
    if (datos.filas.empty()) d->VaciaCuerpo();
    return d;
}

// ---------------------------------------------------------------- whole body

void DocumentoWord::VaciaCuerpo() {
    invalida();
    xml_node body = cuerpo();
    xml_node sect = body.child("w:sectPr");
    // The body's section properties are spared: they hold the page setup and the header
    // references.
    for (xml_node n = body.first_child(); n;) {
        xml_node sig = n.next_sibling();
        if (n != sect) body.remove_child(n);
        n = sig;
    }
    body.prepend_child("w:p");
}

void DocumentoWord::SaltoPagina() {
    xml_node body = cuerpo();
    xml_node sect = body.child("w:sectPr");
    // Inserted ahead of the section properties, which have to remain the body's last child.
    xml_node p = sect ? body.insert_child_before("w:p", sect) : body.append_child("w:p");
    p.append_child("w:r").append_child("w:br").append_attribute("w:type") = "page";
}

int DocumentoWord::Secciones() const {
    return int(cuerpo().select_nodes(".//w:sectPr").size());
}

// Appends the other body as a new section. This document's section properties move into its last
// paragraph, the blocks are copied before sect, and a copy of the other's section properties then
// closes the body. If the other has none, this document's stay.
void DocumentoWord::AnadeDocumento(const DocumentoWord& otro) {
    invalida();
    xml_node body = cuerpo();
    // The body's own section properties close it: found from the end, so that appending
    // to a long document does not walk it.
    xml_node sect = Es(body.last_child(), "w:sectPr") ? body.last_child() : body.child("w:sectPr");
    xml_node primero = body.first_child();
    // True for a body as VaciaCuerpo leaves it: one childless paragraph and the section
    // properties. That paragraph is dropped and no section is closed, so the added text does not
    // start after a blank page.
    const bool vacio = primero == body.last_child().previous_sibling() && Es(primero, "w:p") &&
                       !primero.first_child() && sect;
    if (vacio)
        body.remove_child(primero);
    else if (sect) {
        xml_node fin = sect.previous_sibling();
        if (!Es(fin, "w:p")) fin = body.insert_child_before("w:p", sect);
        xml_node ppr = fin.child("w:pPr") ? fin.child("w:pPr") : fin.prepend_child("w:pPr");
        if (xml_node viejo = ppr.child("w:sectPr")) ppr.remove_child(viejo);
        ppr.append_copy(sect);
    }
    // Pictures of the other document come along with new names.
    pugi::xml_document relsOtro;
    if (otro.paquete_.Tiene("word/_rels/document.xml.rels"))
        Carga(relsOtro, otro.paquete_.Parte("word/_rels/document.xml.rels"), "document.xml.rels");
    xml_node otroSect = otro.cuerpo().child("w:sectPr");
    for (xml_node n : otro.cuerpo().children()) {
        if (n == otroSect) continue;
        xml_node c = sect ? body.insert_copy_before(n, sect) : body.append_copy(n);
        // References are collected first because some are removed below, which must not happen
        // during the walk.
        std::vector<xml_node> refs;
        c.find_node([&](xml_node x) {
            if (x.attribute("r:embed") || Es(x, "w:headerReference") || Es(x, "w:footerReference"))
                refs.push_back(x);
            return false;
        });
        for (xml_node x : refs) {
            // Header and footer ids belong to the other document's relationships, and here they
            // could point to something else.
            if (!x.attribute("r:embed")) {
                x.parent().remove_child(x);
                continue;
            }
            xml_node rel = relsOtro.document_element().find_child_by_attribute(
                "Relationship", "Id", x.attribute("r:embed").value());
            const std::string destino = std::string("word/") + rel.attribute("Target").value();
            if (!rel || !otro.paquete_.Tiene(destino)) continue;
            const std::string& bytes = otro.paquete_.Parte(destino);
            // The picture is stored under a free name and the copied node gets its new id, since
            // the old id means something only in the other document.
            x.attribute("r:embed").set_value(
                anadeImagen("word/document.xml", QByteArray(bytes.data(), qsizetype(bytes.size())))
                    .c_str());
        }
    }
    if (sect && otroSect) {
        xml_node nuevo = body.insert_copy_after(otroSect, sect);
        for (xml_node x = nuevo.first_child(); x;) {
            xml_node sig = x.next_sibling();
            if (Es(x, "w:headerReference") || Es(x, "w:footerReference")) nuevo.remove_child(x);
            x = sig;
        }
        // The headers of this document's first section carry on.
        for (xml_node h : sect.children())
            if (Es(h, "w:headerReference") || Es(h, "w:footerReference")) nuevo.prepend_copy(h);
        // sect served as the insertion point and the source of the header references, so it goes
        // last.
        body.remove_child(sect);
    }
}

// ---------------------------------------------------------------- macros

QStringList DocumentoWord::Macros() const {
    QStringList out;
    for (xml_node m : macros_.document_element().children("macro"))
        out << QString::fromUtf8(m.attribute("nombre").value());
    return out;
}

// Runs the steps of the first macro with that name, in order: borra deletes a bookmark's range and
// copia copies one after another bookmark. A missing bookmark makes a step do nothing. An unknown
// step throws, with the earlier steps already applied.
void DocumentoWord::EjecutaMacro(const QString& nombre) {
    for (xml_node m : macros_.document_element().children("macro")) {
        if (!MismoNombre(m.attribute("nombre").value(), nombre)) continue;
        for (xml_node paso : m.children()) {
            if (paso.type() != pugi::node_element) continue;
            if (Es(paso, "borra"))
                BorraRango(Q(paso.attribute("marcador").value()));
            else if (Es(paso, "copia"))
                CopiaRango(Q(paso.attribute("marcador").value()),
                           Q(paso.attribute("destino").value()));
            else
                throw EDocumento(std::string("Paso de macro desconocido: ") + paso.name());
        }
        return;
    }
    throw EDocumento("La macro " + U(nombre) + " no existe en el documento");
}

namespace {

// The rows (inside one table) or body blocks a bookmark covers.
std::vector<xml_node> Rango(xml_node s, xml_node e) {
    std::vector<xml_node> out;
    xml_node fs = Ancestro(s, "w:tr"), fe = e ? Ancestro(e, "w:tr") : xml_node();
    // Both marks in rows of the same table select those rows, ends included: rows 2 to 4 give
    // three nodes. Otherwise the range is made of whole body blocks, even when a mark covers part
    // of one.
    if (fs && fe && fs.parent() == fe.parent()) {
        for (xml_node r = fs; r; r = r.next_sibling()) {
            if (Es(r, "w:tr")) out.push_back(r);
            if (r == fe) break;
        }
        return out;
    }
    xml_node body = s.root().first_element_by_path("w:document/w:body");
    // Without an end mark the range is the block holding the start.
    xml_node bs = HijoQueContiene(body, s), be = e ? HijoQueContiene(body, e) : bs;
    for (xml_node n = bs; n; n = n.next_sibling()) {
        if (Es(n, "w:sectPr")) break;
        out.push_back(n);
        if (n == be) break;
    }
    return out;
}

} // namespace

void DocumentoWord::BorraRango(const QString& marcador) {
    invalida();
    xml_node s = Marca(doc_, marcador);
    if (!s) return;
    // The range is a finished list, so removing nodes, even those holding the marks, does not
    // disturb the loop.
    const std::vector<xml_node> rango = Rango(s, FinDe(doc_, s));
    xml_node body = cuerpo();
    for (xml_node n : rango) {
        // A removed paragraph that ends a section hands the section end to the one before.
        if (xml_node sp = n.child("w:pPr").child("w:sectPr")) {
            xml_node antes = n.previous_sibling();
            if (Es(antes, "w:p")) {
                xml_node ppr =
                    antes.child("w:pPr") ? antes.child("w:pPr") : antes.prepend_child("w:pPr");
                ppr.append_copy(sp);
            }
        }
        n.parent().remove_child(n);
    }
    // Word expects a body to hold at least one block, so an emptied one gets a blank paragraph.
    if (!body.first_child() || Es(body.first_child(), "w:sectPr")) body.prepend_child("w:p");
}

// Copies the range of marcador after the row or block holding destino, and does nothing if either
// bookmark is missing. Copied rows need a destination inside a table, while blocks go after the
// destination's whole body block.
void DocumentoWord::CopiaRango(const QString& marcador, const QString& destino) {
    invalida();
    xml_node s = Marca(doc_, marcador), d = Marca(doc_, destino);
    if (!s || !d) return;
    const std::vector<xml_node> rango = Rango(s, FinDe(doc_, s));
    if (rango.empty()) return;
    xml_node ancla;
    if (Es(rango.front(), "w:tr")) {
        ancla = Ancestro(d, "w:tr");
        if (!ancla) throw EDocumento("El destino " + U(destino) + " no está en una tabla");
    } else
        ancla = HijoQueContiene(cuerpo(), d);
    for (xml_node n : rango) {
        // ancla moves on to the copy just made, which keeps the order: rows A and B copied after D
        // give D, A, B. With a fixed ancla they would come out reversed.
        ancla = ancla.parent().insert_copy_after(n, ancla);
        QuitaMarcas(ancla);
    }
}

} // namespace valmo::office
