#include "shell/BibliothequePartagee.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vostrel::bibliotheque {

QString motifFichiers()
{
    return QStringLiteral("*.so");
}

namespace {

QString verifierUn(const QString &chemin, bool dossier)
{
    // The file itself must not be a link; the folders are taken where their path leads.
    struct stat st {};
    const QByteArray c = QFile::encodeName(chemin);
    if ((dossier ? ::stat(c.constData(), &st) : ::lstat(c.constData(), &st)) != 0)
        return QStringLiteral("introuvable : ") + chemin;
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("lien symbolique refusé : ") + chemin;
    if (dossier ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return QStringLiteral("type de fichier inattendu : ") + chemin;
    if (st.st_uid != ::geteuid())
        return QStringLiteral("n'appartient pas à l'utilisateur : ") + chemin;
    // Anyone else who may write the file or its folder may put code into this process.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("modifiable par d'autres utilisateurs : ") + chemin;
    return {};
}

} // namespace

QString verifierProprietaire(const QString &fichier, const QString &dossierPlugins)
{
    if (QString e = verifierUn(fichier, false); !e.isEmpty())
        return e;
    const QString racine = QDir::cleanPath(QFileInfo(dossierPlugins).absoluteFilePath());
    QString dossier = QDir::cleanPath(QFileInfo(fichier).absolutePath());
    for (;;) {
        if (QString e = verifierUn(dossier, true); !e.isEmpty())
            return e;
        if (dossier == racine || !dossier.startsWith(racine + u'/'))
            break;
        dossier = QFileInfo(dossier).absolutePath();
    }
    return {};
}

void *ouvrir(const QString &fichier, QString *erreur)
{
    // RTLD_NODELETE: a later dlclose never unmaps it; RTLD_LOCAL: plug-ins do not see each other.
    void *h = ::dlopen(QFile::encodeName(fichier).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!h && erreur) {
        const char *e = ::dlerror();
        *erreur = e ? QString::fromLocal8Bit(e) : QString();
    }
    return h;
}

void *symbole(void *bibliotheque, const char *nom)
{
    return bibliotheque ? ::dlsym(bibliotheque, nom) : nullptr;
}

} // namespace vostrel::bibliotheque
