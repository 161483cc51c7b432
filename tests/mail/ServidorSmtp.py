"""SMTP server on 127.0.0.1 for the sender's tests (python3-aiosmtpd).

Usage: ServidorSmtp.py FOLDER MODE USER PASSWORD [CERT_NAME]
MODE: starttls (STARTTLS offered and required), implicit (TLS from the first byte), plain
(no TLS offered). A certificate for CERT_NAME (default: the IP address 127.0.0.1) is made by
openssl in FOLDER as cert.pem; tests trust it as their CA. Every message received is parsed and
summarised as mensaje-N.json in FOLDER. Prints "READY <port>" once listening.
"""
import email
import email.policy
import ipaddress
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import warnings

warnings.simplefilter("ignore")

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

folder, mode, user, password = sys.argv[1:5]
cert_name = sys.argv[5] if len(sys.argv) > 5 else '127.0.0.1'


def make_certificate():
    # A self-signed certificate (its own CA) made by the openssl program.
    try:
        ipaddress.ip_address(cert_name)
        alt = 'IP:' + cert_name
    except ValueError:
        alt = 'DNS:' + cert_name
    cert_file = os.path.join(folder, 'cert.pem')
    key_file = os.path.join(folder, 'key.pem')
    subprocess.run(['/usr/bin/openssl', 'req', '-x509', '-newkey', 'ec',
                    '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
                    '-keyout', key_file, '-out', cert_file, '-days', '1',
                    '-subj', '/CN=' + cert_name, '-addext', 'subjectAltName=' + alt],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert_file, key_file)
    return ctx


class Handler:
    def __init__(self):
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
        parts = []
        for part in msg.walk():
            if part.is_multipart():
                continue
            payload = part.get_payload(decode=True) or b''
            parts.append({
                'type': part.get_content_type(),
                'charset': part.get_content_charset(),
                'disposition': part.get_content_disposition(),
                'filename': part.get_filename(),
                'cid': part.get('Content-ID'),
                'hex': payload.hex(),
            })
        summary = {
            'mail_from': envelope.mail_from,
            'rcpt_tos': envelope.rcpt_tos,
            'from': str(msg['From']),
            'to': str(msg['To']),
            'bcc': msg['Bcc'],
            'subject': str(msg['Subject']),
            'content_type': msg.get_content_type(),
            'mechanism': getattr(session, 'valmo_mechanism', None),
            'tls': session.ssl is not None or mode == 'implicit',
            'parts': parts,
        }
        path = os.path.join(folder, 'mensaje-%d.json' % self.count)
        with open(path + '.tmp', 'w') as f:
            json.dump(summary, f)
        os.rename(path + '.tmp', path)
        return '250 OK'


def authenticator(server, session, envelope, mechanism, auth_data):
    session.valmo_mechanism = mechanism
    ok = auth_data.login == user.encode() and auth_data.password == password.encode()
    return AuthResult(success=ok, handled=False)


ctx = make_certificate()
with socket.socket() as s:
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]

kwargs = dict(hostname='127.0.0.1', port=port, authenticator=authenticator,
              auth_required=True, server_hostname='valmo-test')
if mode == 'starttls':
    kwargs.update(tls_context=ctx, require_starttls=True, auth_require_tls=True)
elif mode == 'implicit':
    kwargs.update(ssl_context=ctx, auth_require_tls=False)
else:
    kwargs.update(auth_require_tls=False)
controller = Controller(Handler(), **kwargs)
controller.start()
print('READY %d' % port, flush=True)

done = threading.Event()
signal.signal(signal.SIGTERM, lambda *a: done.set())
done.wait()
controller.stop()
