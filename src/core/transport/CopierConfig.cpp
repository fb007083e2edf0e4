/*
 * Copies, for each settings group whose bit is set in groupes, that group's fields from s to
 * cible, and reports whether any group was copied. Fields outside every group, such as names,
 * numbers, counters and order, are never touched. The synchronisation, storage-duration and
 * browsing groups count only together with gcMethodeSynchro, which copies nothing by itself:
 * groupes = bitGroupe(gcMethodeSynchro) leaves cible unchanged and returns false, while adding
 * bitGroupe(gcParcours) copies ParcoursCtrlU and returns true.
 */
#include "transport/CopierConfig.h"

namespace vostrel {

bool copierGroupesConfig(TUnForum &cible, const TUnForum &s, unsigned groupes)
{
    const auto a = [groupes](TGroupeConfig g) { return (groupes & bitGroupe(g)) != 0; };
    const bool synchro = a(gcMethodeSynchro);
    bool copie = false;
    if (a(gcIdentite)) {
        cible.IdentitePropre = s.IdentitePropre;
        cible.NomUtilisateur = s.NomUtilisateur;
        cible.Organisation = s.Organisation;
        cible.ReplyTo = s.ReplyTo;
        cible.Email = s.Email;
        copie = true;
    }
    if (synchro && a(gcSynchronisation)) {
        cible.TypeSynchro = s.TypeSynchro;
        copie = true;
    }
    if (synchro && a(gcDureeStockage)) {
        cible.JoursStockage = s.JoursStockage;
        cible.GarderSuivi = s.GarderSuivi;
        cible.SupprimerNonLu = s.SupprimerNonLu;
        copie = true;
    }
    if (synchro && a(gcParcours)) {
        cible.ParcoursCtrlU = s.ParcoursCtrlU;
        copie = true;
    }
    if (a(gcSignature)) {
        cible.SignatureDefaut = s.SignatureDefaut;
        cible.SignatureAleatoire = s.SignatureAleatoire;
        cible.Signature = s.Signature;
        copie = true;
    }
    if (a(gcXFace)) {
        cible.XFaceServeur = s.XFaceServeur;
        cible.XFace = s.XFace;
        copie = true;
    }
    if (a(gcFormulation)) {
        cible.FormulationDefaut = s.FormulationDefaut;
        cible.FormulationAleatoire = s.FormulationAleatoire;
        cible.Formulation = s.Formulation;
        copie = true;
    }
    if (a(gcEntetes)) {
        cible.EntetesPlus = s.EntetesPlus;
        copie = true;
    }
    if (a(gcAuthentification)) {
        cible.LoginRequis = s.LoginRequis;
        cible.Login = s.Login;
        // The password travels with the login and the login flag, so the target forum signs in as
        // the source does.
        cible.MotDePasse = s.MotDePasse;
        copie = true;
    }
    if (a(gcScinder)) {
        cible.TailleMaxi = s.TailleMaxi;
        cible.ConfirmerScission = s.ConfirmerScission;
        copie = true;
    }
    if (a(gcCharsets)) {
        cible.Charsets = s.Charsets;
        cible.CharsetToujours = s.CharsetToujours;
        copie = true;
    }
    return copie;
}

} // namespace vostrel
