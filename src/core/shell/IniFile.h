#pragma once
// An ini document kept as its original lines, so that a read-modify-write changes only the lines
// of the keys written: comments, unknown sections, key spelling and line endings stay byte for byte.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vostrel {

class IniFile {
public:
    void parse(const QByteArray &bytes);
    QByteArray serialize() const;

    // Raw value (not trimmed) of the first matching key; names compare without regard to case.
    std::optional<QString> value(QStringView section, QStringView key) const;
    // Returns true when the document changed.
    bool setValue(const QString &section, const QString &key, const QString &value);
    bool remove(QStringView section, QStringView key);
    QStringList sections() const;
    QStringList keys(QStringView section) const;

private:
    struct Line {
        QByteArray eol;       // "\r\n", "\n" or "" for the last line
        QString text;         // decoded line text without the ending
        QByteArray raw;       // original bytes when unchanged
        enum Kind { Other, Section, Key } kind = Other;
        QString name;         // section or key name, trimmed
    };
    static Line classify(const QByteArray &raw, const QByteArray &eol);
    qsizetype findSection(QStringView section) const;
    qsizetype findKey(QStringView section, QStringView key) const;
    QByteArray defaultEol() const;

    QList<Line> m_lines;
};

} // namespace vostrel
