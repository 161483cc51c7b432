/*
 * Turns the bytes of a zip file into named parts held in memory, and writes those parts back as a
 * zip. Reading runs from Lee through DeBytes to LeeZip, which checks the limits and stores each
 * part with Pon. partes_ holds the contents and orden_ the writing order; Pon and Quita keep the
 * two in step. Escribe builds the whole archive in memory before it touches the target file.
 */
#include "client/office/Paquete.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <zip.h>

namespace valmo::office {

namespace {

Paquete LeeZip(zip_t* z, const QString& nombre) {
    Paquete p;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    // Folder entries count here too, since they are skipped only inside the loop: 2000 entries
    // pass, 2001 do not.
    if (n > Paquete::kMaxPartes) throw EDocumento("Demasiadas partes en " + nombre.toStdString());
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            throw EDocumento("Parte ilegible en " + nombre.toStdString());
        std::string name = st.name;
        if (!name.empty() && name.back() == '/') continue;
        // Both limits use the declared size, before memory is taken for the part. The sum grows
        // inside the test, so four parts of 64 MiB reach exactly 256 MiB and pass, and one more
        // byte is refused.
        if (st.size > Paquete::kMaxParte || (total += st.size) > Paquete::kMaxTotal)
            throw EDocumento("Documento demasiado grande: " + nombre.toStdString());
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (!f) throw EDocumento("Parte ilegible en " + nombre.toStdString());
        std::string datos(st.size, '\0');
        // Never more than the size the entry declared.
        const zip_int64_t leidos = zip_fread(f, datos.data(), st.size);
        zip_fclose(f);
        if (leidos < 0 || zip_uint64_t(leidos) != st.size)
            throw EDocumento("Parte ilegible en " + nombre.toStdString());
        p.Pon(name, std::move(datos));
    }
    return p;
}

} // namespace

Paquete Paquete::Lee(const QString& archivo) {
    QFile f(archivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EDocumento("No se puede abrir " + archivo.toStdString());
    if (quint64(f.size()) > kMaxTotal)
        throw EDocumento("Documento demasiado grande: " + archivo.toStdString());
    const QByteArray b = f.readAll();
    return DeBytes(std::string(b.constData(), size_t(b.size())), archivo);
}

Paquete Paquete::DeBytes(const std::string& datos, const QString& nombre) {
    zip_error_t err;
    zip_error_init(&err);
    // The 0 leaves the buffer with the caller: libzip reads straight from `datos`, which must stay
    // alive until the archive is discarded below.
    zip_source_t* src = zip_source_buffer_create(datos.data(), datos.size(), 0, &err);
    if (!src) throw EDocumento("No se puede leer " + nombre.toStdString());
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z) {
        // A failed open does not take over the source, so it is freed here; after a good open the
        // archive owns it.
        zip_source_free(src);
        zip_error_fini(&err);
        throw EDocumento("No es un documento válido: " + nombre.toStdString());
    }
    try {
        Paquete p = LeeZip(z, nombre);
        zip_discard(z);
        return p;
    } catch (...) {
        zip_discard(z);
        throw;
    }
}

void Paquete::Escribe(const QString& archivo) const {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* dest = zip_source_buffer_create(nullptr, 0, 0, &err);
    // The extra reference keeps `dest` alive past zip_close, which gives up the archive's own, so
    // the finished bytes can be read back.
    zip_source_keep(dest);
    zip_t* z = zip_open_from_source(dest, ZIP_TRUNCATE, &err);
    if (!z) {
        zip_source_free(dest);
        throw EDocumento("No se puede escribir " + archivo.toStdString());
    }
    // A fixed time: the same parts give the same bytes.
    const time_t fija = 315532800 + 12 * 3600; // 1980-01-01 12:00
    for (const std::string& name : orden_) {
        const std::string& d = partes_.at(name);
        // The part is not copied: libzip reads it during zip_close, so partes_ must not change
        // before then.
        zip_source_t* s = zip_source_buffer(z, d.data(), d.size(), 0);
        const zip_int64_t idx = s ? zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            if (s) zip_source_free(s);
            zip_discard(z);
            zip_source_free(dest);
            throw EDocumento("No se puede escribir " + archivo.toStdString());
        }
        // Noon UTC still falls in 1980 for zones up to twelve hours behind; the zip date format
        // starts in that year.
        zip_file_set_mtime(z, zip_uint64_t(idx), fija, 0);
        // The content-types part and small parts stay uncompressed only by choice of the reader.
        zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_DEFLATE, 6);
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        zip_source_free(dest);
        throw EDocumento("No se puede escribir " + archivo.toStdString());
    }
    std::string out;
    if (zip_source_open(dest) == 0) {
        zip_source_seek(dest, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(dest);
        zip_source_seek(dest, 0, SEEK_SET);
        out.resize(size_t(std::max<zip_int64_t>(size, 0)));
        zip_source_read(dest, out.data(), out.size());
        zip_source_close(dest);
    }
    zip_source_free(dest);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing document as it was.
    QSaveFile f(archivo);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(out.data(), qint64(out.size())) != qint64(out.size()) || !f.commit())
        throw EDocumento("No se puede escribir " + archivo.toStdString());
}

const std::string& Paquete::Parte(const std::string& parte) const {
    auto it = partes_.find(parte);
    if (it == partes_.end()) throw EDocumento("Falta la parte " + parte);
    return it->second;
}

// A name already present gets the new contents but keeps its place in orden_, so each name is
// listed once.
void Paquete::Pon(const std::string& parte, std::string datos) {
    if (!partes_.count(parte)) orden_.push_back(parte);
    partes_[parte] = std::move(datos);
}

void Paquete::Quita(const std::string& parte) {
    partes_.erase(parte);
    orden_.erase(std::remove(orden_.begin(), orden_.end(), parte), orden_.end());
}

std::vector<std::string> Paquete::Nombres() const {
    return orden_;
}

} // namespace valmo::office
