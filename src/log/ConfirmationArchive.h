// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive of an account's confirmations: every record its imports brought, kept in a
// standard ADIF file beside the account's CSV (<card folder>.adi), which a logging program
// imports to mark its QSOs confirmed. The grid shows what the last import brought; the archive
// keeps all of them, so the gallery can name the cards before any import and the user can hand
// the records of the shown rows to a logger.
//
// One record per QSO: the same call sign (ASCII case ignored), QSO date, QSO time to the minute
// (and to the second when both records give seconds), band, mode, submode when both give one (the
// service adds one later), and account. A repeated field counts by its first value, as the grid
// reads it. A record keeps every field the inbox log gave, each value as long as its tag
// declares and as it was given, and gets <EQSL_QSL_RCVD:1>Y and EQSL_QSLRDATE (the date the log
// gives, else the day of the import). A QSO whose fields the service changed replaces the older
// record in its place; new ones go to the end.
//
// Accounts: two accounts may share a card folder, so its archive. The header names the file's
// account; a record of another account carries <APP_QUORVANE_ACCOUNT:n>name before our two
// fields (a file of one account, as all files written before, has none).
//
// The file: seven header lines (so the import's own reader, which skips seven lines, reads it
// as it reads an inbox log), then one record a line in UTF-8, each "<NAME:length>value..."
// ended by "<EOR>" and CR LF; lengths count the value's bytes, and a value beyond ASCII is
// followed by one blank for each byte beyond its characters, so that a reader that counts
// characters ends the value before the next tag too (see the README). Held in memory as the
// file's bytes plus an index of some 24 bytes a record.
#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QTime>

#include <vector>

class ConfirmationArchive
{
public:
    // `account`: whose confirmations the records built here are.
    explicit ConfirmationArchive(const QString &account = {})
        : m_account(account.trimmed().toUtf8())
    {
    }
    // The account the file's header names: its records that name none of their own are its.
    QString account() const { return QString::fromUtf8(m_account); }
    // Names that account where none is named yet (a new file, a header without one).
    void nameAccount(const QString &account)
    {
        if (m_account.isEmpty())
            m_account = account.trimmed().toUtf8();
    }
    int size() const { return int(m_records.size()); }
    bool isEmpty() const { return m_records.empty(); }

    // Record i as written in the file, "<CALL:5>K1ABC...<EOR>" (no line break).
    QByteArrayView record(int i) const;
    // The bytes of record i's fields that the log gave (before ours).
    quint32 given(int i) const { return m_records[size_t(i)].given; }
    // The value of field `name` (upper case, exact) in record i; empty when absent.
    QString value(int i, QByteArrayView name) const;

    enum class Added { None, New, Replaced, Same };
    // A record line of the inbox log as the import reads it. None (nothing kept) without a call
    // sign or a readable QSO date and time.
    Added addInboxLine(QStringView line, const QDate &importDay);
    Added addInboxLine(QByteArrayView asciiLine, const QDate &importDay);

    // The record of that confirmation (time to the minute; band, mode and submode as the grid
    // or the log gives them, blanks and case not counted, no submode matching any) of `account`
    // (none: the file's own); -1 when there is none.
    int find(QStringView call, const QDate &date, const QTime &time, QStringView band, QStringView mode,
        QStringView submode, QStringView account = {}) const;
    // All of them, in file order: QSOs of one minute that differ in their seconds.
    std::vector<int> findAll(QStringView call, const QDate &date, const QTime &time, QStringView band,
        QStringView mode, QStringView submode, QStringView account = {}) const;

    // The QSO of record i as a card file's name gives it, yyyymmddhhnn as a number.
    qint64 qsoStamp(int i) const;

    // The whole file, or only the given records (in that order), with the header naming
    // `account`. Written with the checked atomic writer; throws FileWriteError.
    void write(const QString &path, const QString &account) const;
    void write(const QString &path, const QString &account, const std::vector<int> &records) const;
    QByteArray fileBytes(const QString &account) const; // for tests and small files

private:
    friend struct ArchiveReader;
    struct Rec
    {
        quint32 chunk;
        quint32 offset;
        quint32 length;
        quint32 given; // bytes of the fields the log gave (before our two)
        quint64 hash; // of the confirmation's key
    };
    Added addBuilt(QByteArrayView built, quint32 given);
    void index(int i);
    void grow();
    int lookup(QByteArrayView record, quint64 hash) const;
    std::vector<int> lookupAll(QByteArrayView record, quint64 hash) const;
    QByteArrayView bytes(const Rec &r) const;
    template <typename Out>
    void writeTo(Out &out, const QString &account, const std::vector<int> *records) const;

    std::vector<QByteArray> m_chunks; // the file as read, then the records added since
    std::vector<Rec> m_records;
    std::vector<qint32> m_slots; // open addressing over m_records, -1 empty
    QByteArray m_scratch;
    QByteArray m_account; // UTF-8
};

// The archive file as found on disk.
struct ArchiveFile
{
    enum class State { Missing, Read, Unusable };
    State state = State::Missing;
    ConfirmationArchive archive;
    QString why; // Unusable: why, in the program's words ("записан другой программой")
};
ArchiveFile readArchive(const QString &path);

// Beside the card folder, named after it: "/data/Cards/Station1" -> "/data/Cards/Station1.adi".
// Throws std::runtime_error when the folder has no parent part (as the CSV's path).
QString archivePathFor(const QString &cardFolder);

// The lock file beside the archive that serialises merges: "Station1.adi.lock".
QString archiveLockPath(const QString &archivePath);
