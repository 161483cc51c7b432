"""Check digits by python3-stdnum, the independent reference of the check-digit tests.

Reads lines "nif NUMBER", "ccc BANK OFFICE ACCOUNT" or "iban COUNTRY BBAN" on standard
input and writes one result per line.
"""
import sys

from stdnum import iban
from stdnum.es import ccc, dni

for line in sys.stdin:
    kind, *parts = line.split()
    if kind == 'nif':
        print(dni.calc_check_digit(parts[0]))
    elif kind == 'ccc':
        print(ccc.calc_check_digits(parts[0] + parts[1] + '00' + parts[2]))
    elif kind == 'iban':
        print(iban.calc_check_digits(parts[0] + '00' + parts[1]))
    else:
        print('?')
