#!/usr/bin/python3
"""SMTP server for the end-to-end tests, started by scripts/test-servers.sh.

Every message accepted is stored in MAIL_DIR as NNNNNN.eml (the DATA bytes as received, dot
unstuffed), next to NNNNNN.json holding the envelope (sender, recipients, authenticated user,
TLS or not, port). The .json file is written first and the .eml appears by an atomic rename, so
a test that sees the .eml can read both.

Ports (all on 127.0.0.1):
  --port           plain SMTP, no authentication
  --starttls-port  STARTTLS required before anything else, then AUTH PLAIN/LOGIN required
  --smtps-port     TLS from the first byte, AUTH PLAIN/LOGIN required
"""
import argparse
import warnings
import asyncio
import itertools
import json
import os
import signal
import ssl
import sys

warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class StoreHandler:
    def __init__(self, mail_dir):
        self.mail_dir = mail_dir
        # Continue the numbering after what is already there, so names never clash.
        existing = [int(n[:-4]) for n in os.listdir(mail_dir) if n.endswith('.eml') and n[:-4].isdigit()]
        self.counter = itertools.count(max(existing, default=0) + 1)

    async def handle_DATA(self, server, session, envelope):
        number = next(self.counter)
        base = os.path.join(self.mail_dir, '%06d' % number)
        user = session.auth_data.login.decode('utf-8', 'replace') if isinstance(session.auth_data, LoginPassword) else None
        meta = {
            'mail_from': envelope.mail_from,
            'rcpt_tos': envelope.rcpt_tos,
            'mail_options': envelope.mail_options,
            'auth_user': user,
            'tls': session.ssl is not None or server.transport.get_extra_info('ssl_object') is not None,
            'port': server.transport.get_extra_info('sockname')[1],
        }
        with open(base + '.json', 'w', encoding='utf-8') as f:
            json.dump(meta, f, indent=1)
        content = envelope.original_content if envelope.original_content is not None else envelope.content
        if isinstance(content, str):
            content = content.encode('utf-8', 'surrogateescape')
        with open(base + '.eml.tmp', 'wb') as f:
            f.write(content)
        os.rename(base + '.eml.tmp', base + '.eml')
        return '250 Message accepted for delivery'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--host', default='127.0.0.1')
    ap.add_argument('--port', type=int, required=True)
    ap.add_argument('--starttls-port', type=int)
    ap.add_argument('--smtps-port', type=int)
    ap.add_argument('--cert')
    ap.add_argument('--key')
    ap.add_argument('--user', default='')
    ap.add_argument('--mail-dir', required=True)
    ap.add_argument('--hostname', default='smtp.vostrel.test')
    args = ap.parse_args()

    # From the environment, so that it does not show in the process list.
    password = os.environ.get('TEST_SMTPD_PASSWORD', '').encode()
    os.makedirs(args.mail_dir, exist_ok=True)
    handler = StoreHandler(args.mail_dir)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == args.user.encode() and auth_data.password == password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    tls = None
    if args.starttls_port or args.smtps_port:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.cert, args.key)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    common = dict(hostname=args.hostname, enable_SMTPUTF8=True, decode_data=False, loop=loop)
    listeners = [(args.port, None, lambda: SMTP(handler, **common))]
    if args.starttls_port:
        listeners.append((args.starttls_port, None, lambda: SMTP(
            handler, tls_context=tls, require_starttls=True, auth_required=True,
            auth_require_tls=True, authenticator=authenticator, **common)))
    if args.smtps_port:
        # The whole connection is already TLS: aiosmtpd only counts STARTTLS as TLS for AUTH.
        listeners.append((args.smtps_port, tls, lambda: SMTP(
            handler, auth_required=True, auth_require_tls=False, authenticator=authenticator, **common)))

    servers = []
    for port, ssl_ctx, factory in listeners:
        servers.append(loop.run_until_complete(
            loop.create_server(factory, host=args.host, port=port, ssl=ssl_ctx, reuse_address=True)))
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, loop.stop)
    print('test smtpd listening on %s ports %s' % (args.host, [p for p, _, _ in listeners]), flush=True)
    try:
        loop.run_forever()
    finally:
        for s in servers:
            s.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
