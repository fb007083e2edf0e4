#!/usr/bin/env python3
"""Random kills over the save commands of vostrel-tool.

Each step picks a save command (put-body, write-journal, integrate, purge, add-server, subscribe,
unsubscribe, folders add/rename/delete, save-to-folder), runs it once to its end on a copy of the
working root (what the command makes of it: the "new" views), then runs it on the real root and
kills it with SIGKILL at a random moment. What the tool then shows (dump-registry, folders,
dump-forum of every forum and folder, get-body) must be the views from before the step or the new
ones; every body ever stored must read back byte for byte. A command that ends by itself must
show the new views when it says success and the old ones when it says failure.

Findings are counted as lost (something in both the old and new views is missing), corrupt (a body
read back differs) or wrong views (anything else).

usage: scripts/kill-campaign.py [--kills N] [--seed S] [--tool PATH] [--keep DIR]
The default run is short (100 kills); the full campaign is --kills 1000.
"""
import argparse
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FORUM = 'Donnees/Serveur-1/fr.test'
GROS = 'Donnees/Serveur-1/fr.gros'  # large bodies only: left out of the root's copies
DATES = ['45366.5', '45367.5', '45900.5']


class Campagne:
    def __init__(self, tool, root, rng, verbose, seulement=None):
        self.tool = tool
        self.root = root
        self.rng = rng
        self.verbose = verbose
        self.seulement = seulement
        self.env = dict(os.environ, VOSTREL_SECRETS='file', QT_QPA_PLATFORM='offscreen')
        self.env.pop('DBUS_SESSION_BUS_ADDRESS', None)
        self.corps = {}       # (base, number, date) -> sha1 of every body known stored
        self.prochain = 100   # next article number handed out
        self.durees = {}      # command kind -> seconds of its last full run
        self.compte = {'kills': 0, 'ended': 0, 'lost': 0, 'corrupt': 0, 'wrong': 0}
        self.dossiers = ['Garde']
        self.groupes = []
        self.hotes = 0

    # ---- running the tool ----
    def run(self, root, args, entree=b''):
        p = subprocess.run([self.tool, '--root', root] + args, input=entree, capture_output=True, env=self.env,
                           timeout=300)
        return p.returncode, p.stdout, p.stderr

    def must(self, args, entree=b''):
        rc, out, err = self.run(self.root, args, entree)
        if rc != 0:
            sys.exit('setup failed: %s: %s' % (' '.join(args), err.decode(errors='replace')))
        return out

    # ---- what the tool shows ----
    def vues(self, root):
        v = {}
        for nom, args in (('registry', ['dump-registry']), ('folders', ['folders', 'list'])):
            rc, out, _ = self.run(root, args)
            v[nom] = (rc, out)
        rc, out, _ = self.run(root, ['dump-forum', FORUM])
        v['forum'] = (rc, out)
        for ligne in v['folders'][1].decode().splitlines():
            champs = ligne.split('\t')
            if len(champs) < 3:
                continue
            base = ('Dossiers/Sauvegarde/' if champs[1] == '10010' else 'Dossiers/Messages/') + champs[2]
            rc, out, _ = self.run(root, ['dump-forum', base])
            v['folder ' + champs[2]] = (rc, out)
        return v

    def corps_lu(self, root, base, numero, date):
        rc, out, _ = self.run(root, ['get-body', base, str(numero), date])
        return hashlib.sha1(out).hexdigest() if rc == 0 else None

    # ---- commands ----
    def article(self, numero, taille):
        tete = b'Message-ID: <%d.%d@kill>\r\nSubject: s%d\r\n\r\n' % (numero, self.rng.randrange(10**9), numero)
        ligne = b'corps %d ' % numero
        return (tete + ligne * (taille // len(ligne) + 1))[:max(taille, len(tete) + 1)]

    def messages(self, vue):
        rc, out = vue
        nums = []
        for ligne in out.decode(errors='replace').splitlines():
            champs = ligne.split('\t')
            if champs[0].isdigit():
                nums.append((int(champs[0]), champs[3].split('=')[1], 'Charge' in ligne))
        return nums

    def choisir(self, avant):
        r = self.rng
        msgs = self.messages(avant['forum'])
        genre = r.choice(['put-body', 'put-body', 'gros', 'write-journal', 'write-journal', 'integrate', 'purge',
                          'add-server', 'subscribe', 'unsubscribe', 'folder-add', 'folder-rename', 'folder-delete',
                          'save-to-folder', 'save-to-folder'])
        if self.seulement:
            genre = r.choice(self.seulement)
        avec_corps = {k[1] for k in self.corps if k[0] == FORUM}
        sans_corps = [m for m in msgs if m[0] not in avec_corps]
        if genre == 'put-body':
            if sans_corps and r.random() < 0.6:
                numero, date = r.choice(sans_corps)[:2]  # a message of the forum: save-to-folder can copy it
            else:
                numero, date = self.prochain, r.choice(DATES)
                self.prochain += 1
            a = self.article(numero, r.choice([200, 3000, 40000, 300000]))
            return genre, ['put-body', FORUM, str(numero), date], a, (FORUM, numero, date, a)
        if genre == 'gros':
            numero = self.prochain
            self.prochain += 1
            a = self.article(numero, r.choice([1, 4, 12]) * 1024 * 1024)
            return genre, ['put-body', GROS, str(numero), DATES[0]], a, (GROS, numero, DATES[0], a)
        if genre == 'write-journal':
            lignes = []
            for _ in range(r.randint(1, 4)):
                numero = self.prochain
                self.prochain += 1
                lu = r.choice([0, 1])
                date = r.choice(DATES + ['46300.5'])
                refs = '' if not msgs or r.random() < 0.5 else '<%d@kill>' % r.choice(msgs)[0]
                lignes.append('N %d lu=%d date=%s taille=%d lignes=3 id=<%d@kill> refs=%s racine=%s sujet=Sujet %d de=A <a@x>'
                              % (numero, lu, date, r.randint(100, 9000), numero, refs, refs, numero))
            if msgs and r.random() < 0.5:
                lignes.append('C %d ip=%d' % (r.choice(msgs)[0], r.randint(1, 2**31)))
            if msgs and r.random() < 0.3:
                lignes.append('D %d' % r.choice(msgs)[0])
            return genre, ['write-journal', FORUM], ('\n'.join(lignes) + '\n').encode(), None
        if genre == 'integrate':
            return genre, ['integrate', FORUM], b'', None
        if genre == 'purge':
            return genre, ['purge', FORUM, str(r.choice([30, 400, 1000, 5000]))] + r.choice([[], ['--delete-unread']]), b'', None
        if genre == 'add-server':
            self.hotes += 1
            return genre, ['add-server', 'h%d.kill.test' % self.hotes, '--login', 'u', '--password-stdin'], b'pw%d\n' % self.hotes, None
        if genre == 'subscribe':
            g = 'fr.k%d' % r.randrange(30)
            return genre, ['subscribe', '1', g], b'', None
        if genre == 'unsubscribe':
            g = 'fr.k%d' % r.randrange(30)
            return genre, ['unsubscribe', '1', g], b'', None
        if genre == 'folder-add':
            return genre, ['folders', 'add', 'D%d' % r.randrange(20)], b'', None
        if genre == 'folder-rename':
            return genre, ['folders', 'rename', 'D%d' % r.randrange(20), 'D%d' % r.randrange(20)], b'', None
        if genre == 'folder-delete':
            return genre, ['--yes', 'folders', 'delete', 'D%d' % r.randrange(20)], b'', None
        copiables = [m for m in msgs if m[0] in avec_corps] or msgs or [(1, '0', False)]
        m = r.choice(copiables)
        return genre, ['save-to-folder', 'fr.test', str(m[0]), r.choice(['Garde', 'D%d' % r.randrange(20)])], b'', None

    # ---- one step ----
    def etape(self, avant, n):
        genre, args, entree, corps = self.choisir(avant)
        # The command run to its end on a copy: the new views.
        copie = tempfile.mkdtemp(prefix='kill-copie-')
        try:
            shutil.copytree(self.root, copie, dirs_exist_ok=True,
                            ignore=lambda d, noms: [x for x in noms if d.endswith('Serveur-1') and x.startswith('fr.gros')])
            t0 = time.monotonic()
            rc_copie, _, _ = self.run(copie, args, entree)
            self.durees[genre] = time.monotonic() - t0
            apres = self.vues(copie)
        finally:
            shutil.rmtree(copie, ignore_errors=True)

        duree = self.durees[genre]
        delai = self.rng.uniform(0.3 * duree, 1.1 * duree)
        p = subprocess.Popen([self.tool, '--root', self.root] + args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=self.env)
        tue = False
        try:
            if entree:
                p.stdin.write(entree)
            p.stdin.close()
        except BrokenPipeError:
            pass
        fin = time.monotonic() + delai
        while p.poll() is None and time.monotonic() < fin:
            time.sleep(0.0005)
        if p.poll() is None:
            p.send_signal(signal.SIGKILL)
            tue = True
        rc = p.wait()
        self.compte['kills' if tue else 'ended'] += 1

        vues = self.vues(self.root)
        probleme = None
        if tue:
            if vues != avant and vues != apres:
                probleme = self.classer(avant, apres, vues)
        elif rc == 0 and vues != apres:
            probleme = 'wrong'
        elif rc != 0 and vues != avant:
            probleme = 'wrong'
        # Bodies: the one being written is whole or absent; every other one known is whole.
        if corps:
            base, numero, date, octets = corps
            lu = self.corps_lu(self.root, base, numero, date)
            attendu = hashlib.sha1(octets).hexdigest()
            if lu is not None and lu != attendu:
                probleme = 'corrupt'
            elif lu is None and not tue:
                probleme = probleme or ('lost' if rc == 0 else None)
            if lu == attendu:
                self.corps[(base, numero, date)] = attendu
            echantillon = [k for k in self.corps if k[0] == base and k[2] == date and k[1] != numero]
            echantillon = echantillon[-2:] + self.rng.sample(echantillon, min(2, len(echantillon)))
            for k in echantillon:
                lu = self.corps_lu(self.root, *k)
                if lu is None:
                    probleme = 'lost'
                elif lu != self.corps[k]:
                    probleme = 'corrupt'
        if probleme:
            self.compte[probleme] += 1
            print('step %d: %s after %s %s (rc=%s, killed=%s)' % (n, probleme, genre, ' '.join(args), rc, tue))
            if self.verbose:
                for cle in sorted(set(vues) | set(avant) | set(apres)):
                    if vues.get(cle) not in (avant.get(cle), apres.get(cle)):
                        print('  view %s\n    before: %r\n    new:    %r\n    shown:  %r'
                              % (cle, avant.get(cle), apres.get(cle), vues.get(cle)))
        elif self.verbose:
            print('step %d: %s %s rc=%s killed=%s same=%s' % (n, genre, ' '.join(args), rc, tue,
                                                               'old' if vues == avant else 'new' if vues == apres else '?'))
        return vues

    @staticmethod
    def classer(avant, apres, vues):
        def lignes(v):
            return {(k, l) for k, (_, out) in v.items() for l in out.decode(errors='replace').splitlines()
                    if l.startswith(('forum ', 'server ')) or (l[:1].isdigit() and '\tpere=' in l)}
        communes = lignes(avant) & lignes(apres)
        if {(k, l.split('\t')[0]) for k, l in communes} - {(k, l.split('\t')[0]) for k, l in lignes(vues)}:
            return 'lost'
        return 'wrong'

    def preparer(self):
        self.must(['add-server', 'news.kill.test', '--login', 'moi', '--password-stdin'], b'secret\n')
        self.must(['subscribe', '1', 'fr.test'])
        lignes = []
        for numero in range(1, 21):
            refs = '' if numero % 3 == 1 else '<%d@kill>' % (numero - 1)
            lignes.append('N %d lu=%d date=%s taille=500 lignes=3 id=<%d@kill> refs=%s racine=%s sujet=Debut %d de=B <b@x>'
                          % (numero, numero % 2, DATES[numero % 3], numero, refs, refs, numero))
        self.must(['write-journal', FORUM], ('\n'.join(lignes) + '\n').encode())
        self.must(['integrate', FORUM])
        for numero in range(1, 8):
            a = self.article(numero, 2000 * numero)
            self.must(['put-body', FORUM, str(numero), DATES[numero % 3]], a)
            self.corps[(FORUM, numero, DATES[numero % 3])] = hashlib.sha1(a).hexdigest()
        self.must(['folders', 'add', 'Garde'])
        self.must(['save-to-folder', 'fr.test', '2', 'Garde'])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--kills', type=int, default=100, help='kills to make (default 100; the full campaign: 1000)')
    ap.add_argument('--seed', type=int, default=None)
    ap.add_argument('--tool', default=os.path.join(HERE, '..', 'build', 'bin', 'vostrel-tool'))
    ap.add_argument('--keep', help='working root to use and keep (default: a temporary one, removed)')
    ap.add_argument('--verbose', action='store_true')
    ap.add_argument('--only', action='append', help='only this kind of step (put-body, gros, write-journal, integrate, '
                    'purge, add-server, subscribe, unsubscribe, folder-add, folder-rename, folder-delete, '
                    'save-to-folder); may be repeated')
    a = ap.parse_args()
    seed = a.seed if a.seed is not None else random.randrange(2**32)
    root = a.keep or tempfile.mkdtemp(prefix='kill-campagne-')
    os.makedirs(root, exist_ok=True)
    c = Campagne(os.path.abspath(a.tool), root + '/', random.Random(seed), a.verbose, a.only)
    debut = time.monotonic()
    try:
        c.preparer()
        vues = c.vues(c.root)
        n = 0
        while c.compte['kills'] < a.kills:
            n += 1
            vues = c.etape(vues, n)
    finally:
        if not a.keep:
            shutil.rmtree(root, ignore_errors=True)
    k = c.compte
    print('seed=%d steps=%d kills=%d ended=%d lost=%d corrupt=%d wrong_views=%d (%.0f s)'
          % (seed, n, k['kills'], k['ended'], k['lost'], k['corrupt'], k['wrong'], time.monotonic() - debut))
    return 0 if k['lost'] == k['corrupt'] == k['wrong'] == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
