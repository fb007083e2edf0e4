#pragma once
// The two lists composition draws from: random signatures ("Signatures.vrx", with the start text
// always put before a random signature) and attribution-line templates ("Formulations.vrx").
// One entry per line through the list-file toolkit and its crash-safe save; written only when
// modified. Owner: the server registry (TMonServeur), which loads and saves them at their steps.
// Thread: the single UI thread.
#include "store/ListFile.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vostrel {

// The part shared by both lists: the entries, the modified flag, reading and writing the file.
class TListeTextes {
public:
    int count() const { return int(m_textes.size()); }
    std::optional<QString> at(int index) const;
    const QStringList &textes() const { return m_textes; }
    // Replaces every entry (a list dialog validating); marks the list modified when it changed.
    void setTextes(const QStringList &textes);
    void ajouter(const QString &texte);
    void supprimer(int index);  // out of range: nothing
    bool Modif = false;

protected:
    // The data lines of the file (protected and escaped), or nothing when it could not be read.
    listfile::LoadStatus lire(const QString &chemin, listfile::SafeListFiles &fichiers, int code,
                              QStringList &lignes);
    static QString ligne(const QString &texte, QStringView autrePrefixe = {});
    QStringList m_textes;
};

class TListeSignatures : public TListeTextes {
public:
    static QString nomFichier() { return QStringLiteral("Signatures.vrx"); }

    void LoadSignatures(const QString &repConfig, listfile::SafeListFiles &fichiers);
    // Written only when modified (or forced); false when the file could not be written.
    bool SaveSignatures(const QString &repConfig, listfile::SafeListFiles &fichiers, bool force = false);
    void AddSignature(const QString &texte) { ajouter(texte); }
    void DeleteSignature(int index) { supprimer(index); }
    int SignatureCount() const { return count(); }
    std::optional<QString> SignatureAt(int index) const { return at(index); }

    // "Texte à toujours ajouter au début de la signature."
    const QString &DebutSignatureAuto() const { return m_debut; }
    void SetDebutSignatureAuto(const QString &texte);

    // Every "[ALEATOIRE]", "[ALEATOIRE-FIXE]" and "[ALEATOIRE-VAR]" of the template replaced by a
    // random signature (never the one drawn last time when there are two or more), the start
    // text, or that signature alone; an empty template gives the random text.
    QString ExpandRandom(const QString &modele);
    // The draw, 0 <= result < borne; tests pass a scripted one.
    std::function<int(int borne)> Tirage;
    int DernierIndice = 0;

private:
    QString m_debut;
};

class TListeFormulations : public TListeTextes {
public:
    static QString nomFichier() { return QStringLiteral("Formulations.vrx"); }
    static QString formulationDefaut() { return QStringLiteral("[NOM] a écrit :"); }

    // A missing file is created with its one default line.
    void LoadFormulations(const QString &repConfig, listfile::SafeListFiles &fichiers);
    bool SaveFormulations(const QString &repConfig, listfile::SafeListFiles &fichiers, bool force = false);
    void AddFormulation(const QString &texte) { ajouter(texte); }
    void DeleteFormulation(int index) { supprimer(index); }
    int FormulationCount() const { return count(); }
    std::optional<QString> FormulationAt(int index) const { return at(index); }
};

} // namespace vostrel
