// What the SMTP client lets into MAIL FROM / RCPT TO, and how it reads the addresses of a header.
#include "transport/SmtpCli.h"

#include <gtest/gtest.h>

using namespace vostrel;

TEST(SmtpCli, AddressesWithLineBreaksBlanksOrBracketsAreRefused)
{
    for (const char *ok : {"a@b", "jean.test+x@vostrel.test"})
        EXPECT_TRUE(TSmtpCli::adresseValide(ok)) << ok;
    // Refused: empty text, no "@", CR or LF (which would let a second command through), a blank, a
    // tab, an angle bracket, or DEL.
    for (const char *refus : {"", "ab", "a@b\r\nRCPT TO:<x@y>", "a@b\n", "a b@c", "a@b>", "<a@b", "a@b\t", "a@\x7f"})
        EXPECT_FALSE(TSmtpCli::adresseValide(refus)) << refus;
    // The explicit length keeps the NUL inside the address instead of ending the literal there.
    QByteArray nul("a@b\0c", 5);
    EXPECT_FALSE(TSmtpCli::adresseValide(nul));

    TSmtpCli c;
    SmtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    QString erreur;
    // Envoyer refuses before opening a connection: first for a bad sender, then for a bad
    // recipient anywhere in the list.
    EXPECT_FALSE(c.Envoyer(s, "a@b\r\nDATA", {"c@d"}, "x", &erreur));
    EXPECT_FALSE(c.Envoyer(s, "a@b", {"c@d", "e@f>"}, "x", &erreur));
    EXPECT_TRUE(erreur.contains(u"recipient")) << erreur.toStdString();
    // An empty recipient list is refused as well.
    EXPECT_FALSE(c.Envoyer(s, "a@b", {}, "x", &erreur));
    EXPECT_FALSE(c.EnCours()) << "nothing was started";
}

TEST(SmtpCli, HeaderAddressesAndPorts)
{
    using L = QByteArrayList;
    const struct {
        const char *valeur;
        L attendu;
    } cas[] = {
        {"a@b", {"a@b"}},
        {"Jean <j@x>, k@y", {"j@x", "k@y"}},
        {"\"Dupont, Jean\" <j@x>,\"a<b\" <k@y>", {"j@x", "k@y"}},
        {"j@x (Jean, le vrai), <k@y>", {"j@x", "k@y"}},
        {"", {}},
    };
    for (const auto &c : cas)
        EXPECT_EQ(TSmtpCli::adressesEntete(c.valeur), c.attendu) << c.valeur;

    SmtpSettings s;
    const struct {
        const char *port;
        quint16 numero;
        bool tls;
    } ports[] = {{"smtp", 25, false}, {"", 25, false}, {"submission", 587, false}, {"smtps", 465, true},
                 {"465", 465, true}, {"11587", 11587, false}, {"70000", 0, false}, {"x", 0, false}};
    // "smtp" and an empty port give 25, "submission" gives 587, and "smtps" or 465 gives implicit
    // TLS. Values above 65535 or non-numeric text give 0.
    for (const auto &p : ports) {
        s.port = QString::fromLatin1(p.port);
        EXPECT_EQ(s.portNumber(), p.numero) << p.port;
        EXPECT_EQ(s.implicitTls(), p.tls) << p.port;
    }
}
