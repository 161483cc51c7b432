"""Check digits by python3-stdnum, the independent reference of the check-digit tests.

Reads lines "nif NUMBER", "ccc BANK OFFICE ACCOUNT", "iban COUNTRY BBAN" or the validity
questions "esiban IBAN", "esbic BIC" and "esnif NUMBER" (answered 1 or 0) on standard
input and writes one result per line.
"""
import sys

from stdnum import bic, iban
from stdnum.es import ccc, dni, nif
from stdnum.es import iban as es_iban

for line in sys.stdin:
    kind, *parts = line.split()
    if kind == 'nif':
        print(dni.calc_check_digit(parts[0]))
    elif kind == 'ccc':
        print(ccc.calc_check_digits(parts[0] + parts[1] + '00' + parts[2]))
    elif kind == 'iban':
        print(iban.calc_check_digits(parts[0] + '00' + parts[1]))
    elif kind == 'esiban':
        # Spanish IBANs also carry the domestic account's own check digits.
        module = es_iban if parts[0].startswith('ES') else iban
        print(1 if module.is_valid(parts[0]) else 0)
    elif kind == 'esbic':
        print(1 if bic.is_valid(parts[0]) else 0)
    elif kind == 'esnif':
        print(1 if nif.is_valid(parts[0]) else 0)
    else:
        print('?')
