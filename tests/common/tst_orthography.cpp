// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own texts follow one orthography: "е", never "ё", and straight double quotes
// for quoting, never «…»; the copyright line of the About window is Russian as well.
#include "common/VersionInfo.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

class TestOrthography : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every source and packaging file and the description: a text added anywhere is caught where
    // it is written.
    void noYoNorGuillemets()
    {
        const QString root = QStringLiteral(QUORVANE_SOURCE_DIR);
        static const QRegularExpression banned(u"[ёЁ«»]"_s);
        QStringList found;
        int files = 0;
        for (const QString &folder : { u"/src"_s, u"/packaging"_s, u"/resources"_s }) {
            QDirIterator it(root + folder, { u"*.cpp"_s, u"*.h"_s, u"*.in"_s, u"*.html"_s }, QDir::Files,
                QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
                ++files;
                const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
                for (qsizetype i = 0; i < lines.size(); ++i)
                    if (banned.match(lines[i]).hasMatch())
                        found << u"%1:%2: %3"_s.arg(file.fileName().mid(root.size() + 1))
                                     .arg(i + 1)
                                     .arg(lines[i].trimmed());
            }
        }
        QVERIFY(files > 50); // the folders were found
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    void copyrightLineIsRussian()
    {
        const QString line = VersionInfo().legalCopyright();
        QVERIFY2(line.startsWith(u"© "), qPrintable(line));
        static const QRegularExpression latin(u"[A-Za-z]{2,}"_s);
        QVERIFY2(!latin.match(QString(line).remove(u"Quorvane"_s)).hasMatch(), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestOrthography)
#include "tst_orthography.moc"
