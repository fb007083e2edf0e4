#pragma once
// The server bar's pieces: a server button drawn by hand, so that its width and the place of its
// text and pictures follow the margins the user set (DecalServeurGauche, DecalServeurDroite,
// DecalServeurImage), and the wrapped form of the bar, which lays the buttons out on as many
// lines as the width needs. Owner: the main window. Thread: the UI thread.
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QToolButton>

namespace vostrel {

class BoutonServeur : public QToolButton {
    Q_OBJECT
public:
    struct Marges {
        int gauche = 5;   // text starts gauche + 2 pixels from the left
        int droite = 5;
        int image = 0;    // first picture's left edge
        int hauteur = 23; // at least 19
    };
    BoutonServeur(int code, const Marges &marges, QWidget *parent = nullptr);
    int code() const { return m_code; }
    // Up to two pictures, 16 pixels apart, vertically centred.
    void setMarques(const QList<QPixmap> &marques);
    int nbMarques() const { return int(m_marques.size()); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_code;
    Marges m_marges;
    QList<QPixmap> m_marques;
};

// The bar wrapped on several lines: the buttons in order, left to right, a new line when the next
// one does not fit. Its height follows the lines its width needs.
class BarreServeurLignes : public QWidget {
    Q_OBJECT
public:
    explicit BarreServeurLignes(QWidget *parent = nullptr);
    void ajouter(QWidget *bouton);
    void vider();
    int nbLignes() const { return m_lignes; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Placement {
        QList<QRect> places;
        int hauteur = 0;
        int lignes = 0;
    };
    Placement calculer(int width) const;
    void placer();
    QList<QPointer<QWidget>> m_boutons;
    int m_lignes = 0;
};

} // namespace vostrel
