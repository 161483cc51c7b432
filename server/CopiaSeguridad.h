#pragma once
// The database backup and its restore.
//
// The backup is the installation's script "CopiaBD.sh" beside the program,
// started with an argument list (never through a shell): the program's folder
// and the data folder (each ending in '/'), the database, the backup folder and
// how many copies to keep; the database user and password go in its environment
// (ISC_USER, ISC_PASSWORD). The script names the copy it made on its last line.
//
// A restore never touches the live database in place: gbak restores the copy
// beside it, the result is opened and checked, and only then are the files
// swapped; the old database is kept beside under a dated name.

#include <QString>

namespace valmo::server {

struct AjustesCopia {
    QString carpetaPrograma; // where CopiaBD.sh lives
    QString carpetaDatos;
    QString baseDatos; // as the engine wants it: a file, or "host/port:path"
    QString carpetaCopias;
    int copiasGuardadas = 10; // 0: every copy is kept
    QString usuario, clave;   // of the database
};

// What a backup, a restore or a change of database came to: the file made (or,
// for a restore, the old database kept), or why nothing was done, in Spanish.
struct ResultadoCopia {
    bool hecha = false;
    QString fichero;
    QString error;
};

// Runs the script and waits for it. Made only when the script ends well and
// names a file of the backup folder that is there and not empty.
ResultadoCopia EjecutaCopiaBD(const AjustesCopia& a);

// Restores `copia` over the database of `a` (a local file), as described above.
// Nothing may be attached to the database meanwhile: the caller has let go of it.
ResultadoCopia RestauraCopiaBD(const AjustesCopia& a, const QString& copia);

// Opens `baseDatos` and reads its schema version: the check a restored or newly
// chosen database passes before the server uses it. Empty when it passes, else why not.
QString CompruebaBaseDatos(const QString& baseDatos, const QString& usuario, const QString& clave);

// gbak: beside the program, in the server's Firebird root, or on the PATH. Empty when none.
QString RutaGbak(const QString& carpetaPrograma);

} // namespace valmo::server
