"""Movements of a Norma 43 file as python3-csb43 reads them, the independent reference of
the reader's tests: one line "YYYY-MM-DD CENTS" per movement (cents signed, credits
positive), every account of the file in order.
"""
import sys
import warnings

from csb43.csb43 import File

warnings.simplefilter('ignore')
with open(sys.argv[1], 'rb') as f:
    fichero = File(f, strict=False)
for cuenta in fichero.accounts:
    for t in cuenta.transactions:
        print(t.transactionDate.isoformat(), round(t.amount * 100))
