#!/bin/bash
# Copia de seguridad de la base de datos de VALMO con gbak. La lanza el servidor
# (Servidor) con una lista de argumentos, sin pasar por un intérprete:
#
#   CopiaBD.sh <carpeta del programa>/ <carpeta de datos>/ <base de datos> \
#              <carpeta de copias> <copias guardadas>
#
# El usuario y la clave de la base de datos llegan en el entorno (ISC_USER,
# ISC_PASSWORD), nunca en la línea de órdenes. La copia queda en
# <carpeta de copias>/VALMO-AAAAMMDD-HHMMSS.fbk (solo legible por su dueño); se
# conservan las <copias guardadas> más recientes (0: todas). La última línea de la
# salida es la ruta de la copia hecha. Sale con un código distinto de 0 cuando la
# copia no se ha hecho, y entonces no deja ningún fichero a medias.

set -u -o pipefail
export LC_ALL=C
umask 077

if [ $# -lt 5 ]; then
    echo "CopiaBD.sh: faltan argumentos" >&2
    exit 2
fi
programa=$1
base=$3
copias=$4
guardar=$5
case $guardar in
'' | *[!0-9]*)
    echo "CopiaBD.sh: número de copias no válido: $guardar" >&2
    exit 2
    ;;
esac

# gbak: junto al programa, en la raíz de Firebird del servidor o en el PATH.
gbak=""
for candidato in "${programa}gbak" "${FIREBIRD:+$FIREBIRD/bin/gbak}" "$(command -v gbak || true)"; do
    if [ -n "$candidato" ] && [ -f "$candidato" ] && [ -x "$candidato" ]; then
        gbak=$candidato
        break
    fi
done
if [ -z "$gbak" ]; then
    echo "CopiaBD.sh: no se encuentra gbak" >&2
    exit 3
fi

if ! mkdir -p -- "$copias"; then
    echo "CopiaBD.sh: no se puede crear la carpeta de copias $copias" >&2
    exit 4
fi

marca=$(date +%Y%m%d-%H%M%S)
destino="$copias/VALMO-$marca.fbk"
n=1
while [ -e "$destino" ]; do
    n=$((n + 1))
    destino="$copias/VALMO-$marca-$n.fbk"
done
parcial="$destino.parcial"

# Written under another name and renamed once whole: a failed copy leaves nothing
# that looks like one.
if ! "$gbak" -b -g "$base" "$parcial"; then
    rm -f -- "$parcial"
    echo "CopiaBD.sh: gbak no ha podido copiar $base" >&2
    exit 5
fi
if [ ! -s "$parcial" ] || ! mv -- "$parcial" "$destino"; then
    rm -f -- "$parcial"
    echo "CopiaBD.sh: la copia de $base ha quedado vacía o no se ha podido guardar" >&2
    exit 6
fi

# The oldest beyond the number kept go (names sort by date and time).
if [ "$guardar" -gt 0 ]; then
    shopt -s nullglob
    todas=("$copias"/VALMO-*.fbk)
    sobran=$((${#todas[@]} - guardar))
    for ((i = 0; i < sobran; i++)); do
        rm -f -- "${todas[i]}"
    done
fi

echo "$destino"
