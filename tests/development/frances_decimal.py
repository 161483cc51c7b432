#!/usr/bin/env python3
"""Golden French-method tables in exact decimal arithmetic, written as CSV beside the tests.

Amounts are whole units of the last kept decimal (cents in euros, pesetas as they are).
Rounding on the absolute value: a fraction of 0.495 or more rounds up. The last instalment
takes what is still owed. Run: python3 frances_decimal.py golden/
"""
import csv
import datetime
import decimal
import os
import sys
from decimal import Decimal

decimal.getcontext().prec = 60
UMBRAL = Decimal("0.495")


def redondea(x):
    a = abs(x)
    t = a.to_integral_value(rounding=decimal.ROUND_FLOOR)
    if a - t >= UMBRAL:
        t += 1
    return int(t) if x >= 0 else -int(t)


def suma_periodo(m, d):
    k = 12 // m + d.month - 1
    primero = datetime.date(d.year + k // 12, k % 12 + 1, 1)
    return primero + datetime.timedelta(days=d.day - 1)


def cuota(p, i, n):
    return redondea(Decimal(p) * i / (1 - (1 + i) ** (-n)))


def amortiza(filas, desde, principal, total, c, i, tasa):
    r = principal - total
    for k in range(desde, len(filas)):
        f = filas[k]
        f["tipo"] = tasa
        f["interes"] = redondea(Decimal(r) * i)
        if k == len(filas) - 1:
            f["amort"] = r
            f["cuota"] = r + f["interes"]
        else:
            f["cuota"] = c
            f["amort"] = c - f["interes"]
        total += f["amort"]
        f["total"] = total
        r = principal - total
        f["pendiente"] = r


def tabla(p, tasa, m, n, inicio):
    i = Decimal(tasa) / 100 / m
    filas = [dict(clase="I", fecha=inicio, cuotano=0, tipo="0", cuota=0, interes=0, amort=0,
                  total=0, pendiente=p)]
    d = inicio
    for k in range(1, n + 1):
        d = suma_periodo(m, d) if d else None
        filas.append(dict(clase="C", fecha=d, cuotano=k))
    amortiza(filas, 1, p, 0, cuota(p, i, n), i, tasa)
    return filas


def cambia_tipo(filas, desde, tasa, m):
    k = next(j for j, f in enumerate(filas) if f["fecha"] == desde)
    i = Decimal(tasa) / 100 / m
    antes = filas[k - 1]
    c = cuota(antes["pendiente"], i, len(filas) - k)
    amortiza(filas, k, filas[0]["pendiente"], antes["total"], c, i, tasa)


def simulacion(p, tasa, m, n):
    filas = []
    sc = si = 0
    for f in tabla(p, tasa, m, n, None):
        filas.append(f)
        if f["clase"] == "C":
            sc += f["cuota"]
            si += f["interes"]
            if f["cuotano"] % m == 0 and f["cuotano"] != n:
                filas.append(dict(clase="S", cuotano=0, tipo="0", cuota=sc, interes=si, amort=0,
                                  total=0, pendiente=0))
    filas.append(dict(clase="T", cuotano=0, tipo="0", cuota=sc, interes=si, amort=0, total=0,
                      pendiente=0))
    return filas


COLUMNAS = ["clase", "fecha", "cuotano", "tipo", "cuota", "interes", "amort", "total", "pendiente"]


def escribe(carpeta, nombre, filas):
    with open(os.path.join(carpeta, nombre + ".csv"), "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(COLUMNAS)
        for f in filas:
            fecha = f.get("fecha")
            w.writerow([f["clase"], fecha.strftime("%d/%m/%Y") if fecha else "", f["cuotano"],
                        f["tipo"], f["cuota"], f["interes"], f["amort"], f["total"],
                        f["pendiente"]])


def main():
    carpeta = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "golden")
    os.makedirs(carpeta, exist_ok=True)
    D = datetime.date
    escribe(carpeta, "e120000_5_mensual_12", tabla(12000000, "5", 12, 12, D(2011, 1, 15)))
    escribe(carpeta, "e150000_4.5_mensual_360", tabla(15000000, "4.5", 12, 360, D(2010, 3, 1)))
    escribe(carpeta, "e10000_6_semestral_4", tabla(1000000, "6", 2, 4, D(2010, 6, 30)))
    escribe(carpeta, "p10000000_6_semestral_4", tabla(10000000, "6", 2, 4, D(2010, 6, 30)))
    escribe(carpeta, "e50000_3.75_trimestral_20", tabla(5000000, "3.75", 4, 20, D(2012, 11, 30)))
    escribe(carpeta, "e24000_7.2_cuatrimestral_9", tabla(2400000, "7.2", 3, 9, D(2011, 10, 31)))
    escribe(carpeta, "e80000_4_anual_5", tabla(8000000, "4", 1, 5, D(2012, 2, 29)))
    escribe(carpeta, "e5000_5_trimestral_1", tabla(500000, "5", 4, 1, D(2011, 5, 10)))
    escribe(carpeta, "e3000_6_mensual_3_31ene", tabla(300000, "6", 12, 3, D(2011, 1, 31)))
    cambio = tabla(12000000, "5", 12, 12, D(2011, 1, 15))
    cambia_tipo(cambio, D(2011, 8, 15), "6", 12)
    escribe(carpeta, "e120000_5_mensual_12_6desde7", cambio)
    cambio = tabla(15000000, "4.5", 12, 360, D(2010, 3, 1))
    cambia_tipo(cambio, D(2015, 3, 1), "3.25", 12)
    escribe(carpeta, "e150000_4.5_mensual_360_3.25desde60", cambio)
    escribe(carpeta, "sim_e10000_6_anual_3", simulacion(1000000, "6", 1, 3))
    escribe(carpeta, "sim_e20000_5.5_mensual_24", simulacion(2000000, "5.5", 12, 24))
    escribe(carpeta, "sim_e20000_5.5_mensual_12", simulacion(2000000, "5.5", 12, 12))
    escribe(carpeta, "sim_p3000000_9_trimestral_10", simulacion(3000000, "9", 4, 10))


if __name__ == "__main__":
    main()
