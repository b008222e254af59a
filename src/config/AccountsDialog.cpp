// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/AccountsDialog.h"

#include "common/DateText.h"
#include "common/Job.h"
#include "common/Messages.h"
#include "config/AccountTest.h"
#include "config/AccountTestJob.h"
#include "config/BlinkLabel.h"
#include "config/DateField.h"
#include "config/FolderDialog.h"
#include "config/FolderEdit.h"
#include "config/JpegCompression.h"
#include "config/StepSpinBox.h"
#include "service/ServiceClient.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

using namespace Qt::StringLiterals;

namespace {

// Card folders are written with the platform's own separator; like the rule for a drive
// root, one is always added, even after a trailing one.
QString pathSeparator()
{
#ifdef Q_OS_WIN
    return u"\\"_s;
#else
    return u"/"_s;
#endif
}

// Typed letters become capitals; the caret stays where it was.
class UpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Acceptable is the only answer, so no input is refused, merely rewritten in place. Capitals
    // can change the length of a text, which is why the caret is held within the new size.
    State validate(QString &input, int &pos) const override
    {
        input = input.toUpper();
        pos = qMin(pos, int(input.size()));
        return Acceptable;
    }
};

// Column alignment of the accounts grid, whatever items the main window put in.
class AccountsDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Assigned after the base class has filled the option, since that call would otherwise put
        // the item's own alignment back. Columns 1 and 2 hold the period and the date.
        option->displayAlignment = (index.column() == 1 || index.column() == 2)
            ? Qt::AlignCenter
            : Qt::AlignLeft | Qt::AlignVCenter;
    }
};

QLabel *labelFor(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    // A screen reader finds a label only beside its field; the line edit inside a composite
    // field is not, so it takes the caption as its own name.
    if (QWidget *inner = buddy->focusProxy())
        inner->setAccessibleName(text);
    return label;
}

const QString kLicense = u"Лицензия"_s;

// The password column is never shown; the password lives in the cell's own data, not in its
// text, which every accessibility client can read.
constexpr int kPasswordColumn = 4;
constexpr int kPasswordRole = Qt::UserRole;

} // namespace

// One account test in flight: the operation and what it needs when it ends.
struct AccountsDialog::TestRun
{
    // A child of the dialog, yet removed explicitly: abandonTest() deletes it after waiting,
    // finishTest() leaves it to deleteLater().
    AccountTestJob *op = nullptr;
    // Login and password are the trimmed copies sent to the service; previousPeriod is the panel's
    // text at the start, compared with the period the test brings.
    QString login, password, previousPeriod;
    // The widget that had the focus before the dialog was disabled; may be null.
    QWidget *focus = nullptr;
};

// Builds the widgets first, then the layout, and connects the signals last, so that the initial
// texts and ranges do not run the slots on a half-built dialog. The values themselves come later:
// setAccounts() fills the table and resetForShowing() the fields.
AccountsDialog::AccountsDialog(CommonSettings &settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setWindowTitle(u"Подключения к "_s + serviceSiteName());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_accountsTable = new QTableWidget(this);
    m_accountsTable->setObjectName(u"accountsTable"_s);
    m_accountsTable->setAccessibleName(u"Учетные записи"_s);

    // Common settings.
    m_storageEdit = new FolderEdit(this);
    m_storageEdit->setObjectName(u"storageEdit"_s);
    m_storageEdit->setTypingAllowed(false);
    m_recommendedCheck = new QCheckBox(u"рекомендуемая"_s, this);
    m_recommendedCheck->setObjectName(u"recommendedCheck"_s);
    m_autoNameCheck = new QCheckBox(u"автоименование папок для получаемых карточек"_s, this);
    m_autoNameCheck->setObjectName(u"autoNameCheck"_s);
    m_qualitySpin = new StepSpinBox(this);
    m_qualitySpin->setObjectName(u"qualitySpin"_s);
    m_qualitySpin->setRange(CommonSettings::QualityMin, CommonSettings::QualityMax);
    m_qualitySpin->setSingleStep(5);
    m_compressionLabel = new QLabel(u"Сжатие 0%"_s, this);
    m_compressionLabel->setObjectName(u"compressionLabel"_s);
    m_timeoutSpin = new StepSpinBox(this);
    m_timeoutSpin->setObjectName(u"timeoutSpin"_s);
    m_timeoutSpin->setRange(CommonSettings::TimeoutMin, CommonSettings::TimeoutMax);
    m_timeoutSpin->setSingleStep(10);
    m_timeoutHintLabel = new BlinkLabel(u"Загрузка каждой карточки"_s, this);
    m_timeoutHintLabel->setObjectName(u"timeoutHintLabel"_s);
    {
        // Shown only while the time-out field has the focus, without moving its neighbours.
        QSizePolicy keep = m_timeoutHintLabel->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        m_timeoutHintLabel->setSizePolicy(keep);
        m_timeoutHintLabel->hide();
    }

    // Edit panel.
    m_accountGroup = new QGroupBox(u" Учетная запись "_s, this);
    m_accountGroup->setObjectName(u"accountGroup"_s);
    m_loginEdit = new QLineEdit(m_accountGroup);
    m_loginEdit->setObjectName(u"loginEdit"_s);
    m_loginEdit->setValidator(new UpperCaseValidator(m_loginEdit));
    m_passwordEdit = new QLineEdit(m_accountGroup);
    m_passwordEdit->setObjectName(u"passwordEdit"_s);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setStyleSheet(u"QLineEdit { lineedit-password-character: 42; }"_s);
    m_testButton = new QPushButton(u"Тест"_s, m_accountGroup);
    m_testButton->setObjectName(u"testButton"_s);
    // An auto-default button takes over the Enter key while it has the focus. With this off, here
    // and on the other buttons, Enter stays with the save button.
    m_testButton->setAutoDefault(false);
    m_lastDownloadField = new DateField(m_accountGroup);
    m_lastDownloadField->setObjectName(u"lastDownloadField"_s);
    m_periodEdit = new QLineEdit(m_accountGroup);
    m_periodEdit->setObjectName(u"periodEdit"_s);
    // The period is not typed: it comes from the selected row or from a successful test.
    m_periodEdit->setReadOnly(true);
    m_periodEdit->setAlignment(Qt::AlignCenter);
    {
        QPalette pal = m_periodEdit->palette();
        pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
        pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
        m_periodEdit->setPalette(pal);
    }
    // Kept as a member because its caption changes: finishTest() marks a verified licence here,
    // and updateButtons() takes the mark back.
    m_licenseLabel = labelFor(kLicense, m_periodEdit, m_accountGroup);
    m_licenseLabel->setObjectName(u"licenseLabel"_s);
    m_cardFolderEdit = new FolderEdit(m_accountGroup);
    m_cardFolderEdit->setObjectName(u"cardFolderEdit"_s);
    m_addButton = new QPushButton(u"Добавить"_s, m_accountGroup);
    m_addButton->setObjectName(u"addButton"_s);
    m_modifyButton = new QPushButton(u"Изменить"_s, m_accountGroup);
    m_modifyButton->setObjectName(u"modifyButton"_s);
    m_deleteButton = new QPushButton(u"Удалить"_s, m_accountGroup);
    m_deleteButton->setObjectName(u"deleteButton"_s);
    for (QPushButton *b : { m_addButton, m_modifyButton, m_deleteButton })
        b->setAutoDefault(false);

    m_saveButton = new QPushButton(u"Сохранить"_s, this);
    m_saveButton->setObjectName(u"saveButton"_s);
    m_saveButton->setDefault(true);
    m_cancelButton = new QPushButton(u"Отменить"_s, this);
    m_cancelButton->setObjectName(u"cancelButton"_s);
    m_cancelButton->setAutoDefault(false);

    // Layout: the grid, the common settings, the edit panel, the closing buttons.
    auto *common = new QGridLayout;
    common->setHorizontalSpacing(6);
    common->setVerticalSpacing(2);
    auto *storageHead = new QHBoxLayout;
    storageHead->addWidget(labelFor(u"Основная папка хранилища"_s, m_storageEdit, this));
    storageHead->addSpacing(8);
    storageHead->addWidget(m_recommendedCheck);
    storageHead->addStretch(1);
    common->addLayout(storageHead, 0, 0);
    common->addWidget(m_storageEdit, 1, 0);
    // The long caption of the naming switch runs on under the quality column.
    common->addWidget(m_autoNameCheck, 3, 0, 1, 2);
    common->addWidget(labelFor(u"Качество JPEG, %"_s, m_qualitySpin, this), 0, 1);
    common->addWidget(m_qualitySpin, 1, 1);
    common->addWidget(m_compressionLabel, 2, 1);
    common->addWidget(labelFor(u"Тайм-аут сервера, мсек"_s, m_timeoutSpin, this), 0, 2);
    common->addWidget(m_timeoutSpin, 1, 2);
    m_timeoutHintLabel->setWordWrap(true);
    m_timeoutHintLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Spans rows 2 and 3, so that the wrapped hint has room beside the compression label and the
    // naming switch.
    common->addWidget(m_timeoutHintLabel, 2, 2, 2, 1);
    common->setColumnStretch(0, 1);

    {
        // Room for a whole period and a whole date.
        const QString date = DateText::dateToText(QDate(2000, 12, 28));
        // The sample date has two digits in both day and month, so the measured text is as long as
        // a numeric date gets. The extra pixels leave room for the frame and margins.
        m_periodEdit->setMinimumWidth(
            m_periodEdit->fontMetrics().horizontalAdvance(date + u" - "_s + date) + 16);
        m_lastDownloadField->lineEdit()->setMinimumWidth(
            m_lastDownloadField->fontMetrics().horizontalAdvance(date) + 16);
        m_testButton->setMinimumWidth(
            m_testButton->fontMetrics().horizontalAdvance(m_testButton->text()) + 24);
        // Minimum and maximum are made equal, so the button keeps its width whatever the layout
        // has to spare.
        m_testButton->setMaximumWidth(m_testButton->minimumWidth());
    }
    auto *panel = new QGridLayout(m_accountGroup);
    panel->setContentsMargins(8, 4, 8, 6);
    panel->setHorizontalSpacing(6);
    panel->setVerticalSpacing(2);
    panel->addWidget(labelFor(u"Позывной (логин)"_s, m_loginEdit, m_accountGroup), 0, 0);
    panel->addWidget(m_loginEdit, 1, 0);
    panel->addWidget(labelFor(u"Пароль"_s, m_passwordEdit, m_accountGroup), 0, 1);
    panel->addWidget(m_passwordEdit, 1, 1);
    panel->addWidget(m_testButton, 1, 2);
    panel->addWidget(labelFor(u"Загружено до..."_s, m_lastDownloadField, m_accountGroup), 0, 3);
    panel->addWidget(m_lastDownloadField, 1, 3);
    panel->addWidget(m_licenseLabel, 0, 4);
    panel->addWidget(m_periodEdit, 1, 4);
    panel->addWidget(labelFor(u"Сохранять карточки в..."_s, m_cardFolderEdit, m_accountGroup), 2, 0, 1, 3);
    panel->addWidget(m_cardFolderEdit, 3, 0, 1, 3);
    auto *editButtons = new QHBoxLayout;
    editButtons->addWidget(m_addButton);
    editButtons->addWidget(m_modifyButton);
    editButtons->addWidget(m_deleteButton);
    panel->addLayout(editButtons, 3, 3, 1, 2);
    panel->setColumnStretch(0, 3);
    panel->setColumnStretch(1, 3);
    panel->setColumnStretch(3, 3);
    panel->setColumnStretch(4, 5);

    auto *closing = new QHBoxLayout;
    closing->addStretch(1);
    closing->addWidget(m_saveButton);
    closing->addWidget(m_cancelButton);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(6);
    page->addWidget(m_accountsTable, 1);
    page->addLayout(common);
    page->addWidget(m_accountGroup);
    page->addLayout(closing);
    // 579 x 385 as designed; a larger UI font makes it as large as its texts need, so that
    // no caption is cut off.
    setFixedSize(page->totalMinimumSize().expandedTo(QSize(579, 385)));

    // Reading order, the read-only licence period included; each folder field's button follows
    // its field.
    const QList<QWidget *> tabs { m_accountsTable, m_storageEdit->lineEdit(), m_storageEdit->button(),
        m_recommendedCheck, m_autoNameCheck, m_qualitySpin, m_timeoutSpin, m_loginEdit, m_passwordEdit,
        m_testButton, m_lastDownloadField->lineEdit(), m_periodEdit, m_cardFolderEdit->lineEdit(),
        m_cardFolderEdit->button(), m_addButton, m_modifyButton, m_deleteButton, m_saveButton,
        m_cancelButton };
    // setTabOrder() links two widgets at a time, so the chain must be built from front to back.
    for (qsizetype i = 1; i < tabs.size(); ++i)
        setTabOrder(tabs[i - 1], tabs[i]);

    // The table counts rows from 0, the dialog's own methods from 1. A move within the same row
    // must not reload the panel, as that would discard what has been typed, and row -1 means that
    // no cell is current.
    connect(m_accountsTable, &QTableWidget::currentCellChanged, this, [this](int row, int, int oldRow, int) {
        if (row >= 0 && row != oldRow)
            onAccountRowChanging(row + 1);
    });
    connect(m_loginEdit, &QLineEdit::textChanged, this, &AccountsDialog::onLoginChanged);
    // The automatic card folder is built from both the storage folder and the login, so a change
    // to either goes through the same slot.
    connect(m_storageEdit, &FolderEdit::textChanged, this, &AccountsDialog::onLoginChanged);
    connect(m_passwordEdit, &QLineEdit::textChanged, this, &AccountsDialog::updateButtons);
    connect(m_periodEdit, &QLineEdit::textChanged, this, &AccountsDialog::updateButtons);
    connect(m_lastDownloadField, &DateField::textChanged, this, &AccountsDialog::updateButtons);
    connect(m_cardFolderEdit, &FolderEdit::textChanged, this, &AccountsDialog::updateButtons);
    connect(m_storageEdit, &FolderEdit::buttonClicked, this, &AccountsDialog::chooseStorageFolder);
    connect(m_cardFolderEdit, &FolderEdit::buttonClicked, this, &AccountsDialog::chooseCardFolder);
    connect(m_recommendedCheck, &QCheckBox::toggled, this, [this] {
        applyRecommendedFolder();
        onLoginChanged();
    });
    connect(m_autoNameCheck, &QCheckBox::toggled, this, [this] {
        applyAutoNaming();
        onLoginChanged();
    });
    connect(m_qualitySpin, &QSpinBox::valueChanged, this, &AccountsDialog::onQualityChanged);
    connect(m_timeoutSpin, &QSpinBox::valueChanged, this, &AccountsDialog::onTimeoutChanged);
    connect(m_addButton, &QPushButton::clicked, this, &AccountsDialog::addAccount);
    connect(m_modifyButton, &QPushButton::clicked, this, &AccountsDialog::modifyAccount);
    connect(m_deleteButton, &QPushButton::clicked, this, &AccountsDialog::deleteAccount);
    connect(m_saveButton, &QPushButton::clicked, this, &AccountsDialog::saveAndClose);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_testButton, &QPushButton::clicked, this, &AccountsDialog::testAccount);
    // These three fields have effects tied to gaining and losing the focus, handled in
    // eventFilter().
    m_loginEdit->installEventFilter(this);
    m_qualitySpin->installEventFilter(this);
    m_timeoutSpin->installEventFilter(this);

    setUpAccountsTable();
}

AccountsDialog::~AccountsDialog()
{
    // Ends a running test while the dialog's members still exist; after done() there is normally
    // nothing left to stop, and the call returns at once.
    abandonTest();
}

void AccountsDialog::setUpAccountsTable()
{
    m_accountsTable->setColumnCount(5);
    const QStringList headers { u"Позывной"_s, kLicense, u"Загружено до..."_s, u"Сохранять в..."_s,
        u"Пароль"_s };
    // In pixels, one for each column in the order of the headers; they act as lower bounds for the
    // widths set below.
    const int widths[5] = { 98, 135, 93, 461, 64 };
    for (int c = 0; c < 5; ++c) {
        auto *item = new QTableWidgetItem(headers[c]);
        item->setTextAlignment(c >= 3 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        m_accountsTable->setHorizontalHeaderItem(c, item);
        // The designed widths, or what the header and a full date text need in a larger font.
        int width = qMax(widths[c], m_accountsTable->horizontalHeader()->sectionSizeHint(c));
        // The period and date columns must also fit their contents, which can be wider than the
        // header: column 1 is measured with two dates and the dash, column 2 with one date.
        if (c == 1 || c == 2) {
            const QString sample = DateText::dateToText(QDate(2000, 12, 28));
            const QString text = c == 1 ? sample + u" - "_s + sample : sample;
            width = qMax(width, m_accountsTable->fontMetrics().horizontalAdvance(text) + 12);
        }
        m_accountsTable->setColumnWidth(c, width);
    }
    m_accountsTable->setItemDelegate(new AccountsDelegate(m_accountsTable));
    m_accountsTable->verticalHeader()->hide();
    m_accountsTable->verticalHeader()->setDefaultSectionSize(m_accountsTable->fontMetrics().height() + 6);
    m_accountsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_accountsTable->horizontalHeader()->setHighlightSections(false);
    m_accountsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_accountsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells change only through setCell() and the edit panel, which keeps the comparison in
    // updateButtons() meaningful.
    m_accountsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control instead of walking its cells.
    m_accountsTable->setTabKeyNavigation(false);
    m_accountsTable->setShowGrid(true);
    m_accountsTable->setWordWrap(false);
    m_accountsTable->setStyleSheet(u"QTableWidget { border: 1px solid silver; }"_s);
    // One row stays even without accounts. It gives the panel an empty row to compare with, and
    // m_accountCount, not the row count, tells whether it is an account.
    m_accountsTable->setRowCount(1);
    m_accountsTable->setColumnHidden(kPasswordColumn, true);
}

void AccountsDialog::applyHints(bool on)
{
    // The texts are plain char literals in UTF-8, which is why they go through fromUtf8() below.
    const std::pair<QWidget *, const char *> hints[] = {
        { m_accountsTable, "Список активных учетных записей" },
        { m_loginEdit, "Логин для входа на сервер\n(обычно совпадает с позывным)" },
        { m_passwordEdit,
            "Пароль, соответствующий логину\n(заглавные и строчные буквы\n являются различными)" },
        { m_testButton, "Проверить подключение к серверу" },
        { m_lastDownloadField,
            "Новыми при загрузке будут считаться\nкарточки, загруженные не ранее\nуказанной даты" },
        { m_periodEdit,
            "Начало и окончение срока действия лицензии\n(заполняется при проверке соединения с сервером)" },
        { m_cardFolderEdit, "Папка для сохранения\nизображений карточек" },
        { m_storageEdit, "Расположение папки\nосновного хранилища" },
        { m_recommendedCheck,
            "Папки для отдельных учетных записей\nбудут вложены в основную папку\nхранилища" },
        { m_autoNameCheck,
            "Имена папок для сохранения карточек\nпо отдельным учетным записям будут\n"
            "формироваться автоматически, используя\nсимволы позывного" },
        { m_qualitySpin,
            "Качество сохраняемых\nJPEG-карточек (применяется\nв случае преобразования\n"
            "получаемых от сервера\nPNG-карточек)" },
        { m_timeoutSpin,
            "Необходимый таймаут для запросов\nк серверу при последовательной\nзагрузке карточек" },
    };
    // With hints off, an empty tooltip replaces the old one, so switching the setting takes effect
    // at the next showing.
    for (const auto &[widget, text] : hints)
        widget->setToolTip(on ? QString::fromUtf8(text) : QString());
}

void AccountsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show event comes from the window system, for instance when a minimized window
    // returns. Resetting then would throw away unsaved input.
    if (!event->spontaneous())
        resetForShowing();
}

// Brings the fields back to the stored settings and to the first account. The handlers are called
// explicitly besides setting the values, because toggled and valueChanged are not emitted when a
// value stays the same. The account row is loaded near the end, after the storage folder and the
// naming switch, so that its stored card folder replaces the one those steps may have generated.
void AccountsDialog::resetForShowing()
{
    applyHints(m_settings.showHints);
    m_saveButton->setFocus();
    m_needsSave = false;
    m_storageEdit->setText(m_settings.storageFolder);
    m_recommendedCheck->setChecked(m_settings.useRecommendedStorage);
    // Comes after the stored folder has been set: with the box checked, the recommended folder
    // replaces it.
    applyRecommendedFolder();
    m_autoNameCheck->setChecked(m_settings.autoNameFolders);
    applyAutoNaming();
    onLoginChanged();
    m_qualitySpin->setValue(m_settings.jpegQuality);
    onQualityChanged();
    m_timeoutSpin->setValue(m_settings.cardTimeoutMs);
    onTimeoutChanged();
    if (m_accountsTable->rowCount() < 1)
        m_accountsTable->setRowCount(1);
    m_accountsTable->setCurrentCell(0, 0);
    // Cell (0, 0) may have been current already, in which case no signal came and the panel would
    // still show its earlier contents.
    onAccountRowChanging(1);
    updateButtons();
}

// Both accept() and reject() end here, so the common settings are taken over after Cancel as well.
// The test is stopped first, so that its result cannot reach a dialog that is closing.
void AccountsDialog::done(int result)
{
    abandonTest();
    applyOnClosing();
    QDialog::done(result);
}

void AccountsDialog::applyOnClosing()
{
    // Only automatically named folders are created here. The loop goes by m_accountCount, so the
    // empty row of a list without accounts is not looked at.
    if (m_autoNameCheck->isChecked()) {
        for (int row = 1; row <= m_accountCount; ++row) {
            const QString folder = cell(row, 3);
            if (!folder.trimmed().isEmpty() && !QDir(folder).exists())
                QDir().mkpath(folder); // a failure shows when the card run writes there
        }
    }
    m_settings.jpegQuality = m_qualitySpin->value();
    m_settings.cardTimeoutMs = m_timeoutSpin->value();
    m_settings.useRecommendedStorage = m_recommendedCheck->isChecked();
    m_settings.autoNameFolders = m_autoNameCheck->isChecked();
    m_settings.storageFolder = m_storageEdit->text();
}

// Rows count from 1 here and in setCell(), while the table counts from 0. A cell without an item
// reads as empty text, so callers need not tell the two apart.
QString AccountsDialog::cell(int row, int col) const
{
    const QTableWidgetItem *item = m_accountsTable->item(row - 1, col);
    if (!item)
        return QString();
    return col == kPasswordColumn ? item->data(kPasswordRole).toString() : item->text();
}

void AccountsDialog::setCell(int row, int col, const QString &text)
{
    QTableWidgetItem *item = m_accountsTable->item(row - 1, col);
    // Items are created on first use. The row itself must exist already, since setItem() does not
    // add rows.
    if (!item) {
        item = new QTableWidgetItem;
        m_accountsTable->setItem(row - 1, col, item);
    }
    if (col == kPasswordColumn)
        item->setData(kPasswordRole, text);
    else
        item->setText(text);
}

// Stores the panel in the row as it stands, without trimming, and leaves the count and the current
// row to the caller. Afterwards updateButtons() finds no difference between the two.
void AccountsDialog::writePanelInto(int row)
{
    setCell(row, 0, m_loginEdit->text());
    setCell(row, 1, m_periodEdit->text());
    setCell(row, 2, m_lastDownloadField->text());
    setCell(row, 3, m_cardFolderEdit->text());
    setCell(row, kPasswordColumn, m_passwordEdit->text());
}

bool AccountsDialog::isLoginListed(const QString &text) const
{
    // Row 1 is compared even without accounts: an empty login then counts as listed.
    const QString login = text.trimmed();
    for (int row = 1; row <= qMax(m_accountCount, 1); ++row)
        if (cell(row, 0) == login)
            return true;
    return false;
}

void AccountsDialog::updateButtons()
{
    const QString login = m_loginEdit->text();
    const bool listed = isLoginListed(login);
    // The login is left out of this comparison: a new one shows through `listed` instead.
    const bool differs = m_periodEdit->text() != cell(m_currentRow, 1)
        || m_lastDownloadField->text() != cell(m_currentRow, 2)
        || m_cardFolderEdit->text() != cell(m_currentRow, 3)
        || m_passwordEdit->text() != cell(m_currentRow, kPasswordColumn);
    m_addButton->setEnabled(!listed);
    // With accounts present, a changed field or an unlisted login enables the button. Without
    // accounts, only a new login does, and modifyAccount() then adds it as the first entry.
    m_modifyButton->setEnabled((m_accountCount > 0 && differs) || !listed);
    m_deleteButton->setEnabled(m_accountCount > 0);
    m_testButton->setEnabled(!login.trimmed().isEmpty() && !m_passwordEdit->text().trimmed().isEmpty());
    // A verified mark holds only for the values that were tested. As edits in the panel lead here,
    // the next change returns the caption to its plain form.
    m_licenseLabel->setText(kLicense);
    QFont font = m_licenseLabel->font();
    font.setBold(false);
    m_licenseLabel->setFont(font);
}

void AccountsDialog::onAccountRowChanging(int newRow)
{
    // Set before the fields, because each setText() can run updateButtons(), which compares the
    // panel with this row. While the fields are being copied the button states are provisional;
    // the last call settles them.
    m_currentRow = newRow;
    // The login comes first: with automatic naming it rewrites the folder, and the stored
    // folder copied after it prevails.
    m_loginEdit->setText(cell(newRow, 0));
    m_periodEdit->setText(cell(newRow, 1));
    m_lastDownloadField->setText(cell(newRow, 2));
    m_cardFolderEdit->setText(cell(newRow, 3));
    m_passwordEdit->setText(cell(newRow, kPasswordColumn));
    updateButtons();
}

void AccountsDialog::addAccount()
{
    // The first account takes the empty row that is already there, while later ones get a new row
    // at the end: with 3 accounts the count and the current row both become 4.
    if (m_accountCount > 0) {
        ++m_accountCount;
        m_currentRow = m_accountCount;
        m_accountsTable->setRowCount(m_accountCount);
    } else {
        m_accountCount = m_currentRow = 1;
    }
    // The row must be written before it is made current. Selecting it runs onAccountRowChanging(),
    // which copies the row into the panel; a row still empty would wipe the entry just typed.
    writePanelInto(m_currentRow);
    m_accountsTable->setCurrentCell(m_currentRow - 1, 0);
    onLoginChanged();
    updateButtons();
}

void AccountsDialog::modifyAccount()
{
    // Without an account the empty row is no account yet: writing into it alone would lose
    // the entry on saving, so the first entry is added instead.
    if (m_accountCount == 0) {
        addAccount();
        return;
    }
    writePanelInto(m_currentRow);
    updateButtons();
}

void AccountsDialog::deleteAccount()
{
    // Among several accounts the row itself goes. The last one is only blanked, so that the table
    // keeps its one row, and the count of 0 marks it as no account.
    if (m_accountCount >= 2) {
        // Falls back to the row shown in the panel when the table has no current cell;
        // m_currentRow counts from 1, removeRow() from 0.
        const int row = m_accountsTable->currentRow() >= 0 ? m_accountsTable->currentRow() : m_currentRow - 1;
        m_accountsTable->removeRow(row);
        --m_accountCount;
    } else if (m_accountCount == 1) {
        for (int col = 0; col < 5; ++col)
            setCell(1, col, QString());
        m_accountCount = 0;
    }
    if (m_accountsTable->currentRow() < 0)
        m_accountsTable->setCurrentCell(0, 0);
    // Removing a row can move the current cell while the old numbering still holds, so the panel
    // is loaded once more from the row that is current in the end.
    onAccountRowChanging(m_accountsTable->currentRow() + 1);
    updateButtons();
}

void AccountsDialog::saveAndClose()
{
    // Either button being enabled means that the panel holds something not yet in the table, which
    // saving would lose. The states set by updateButtons() thus also decide whether the dialog may
    // close this way.
    if (m_addButton->isEnabled() || m_modifyButton->isEnabled()) {
        showMessage(u"Изменения в учетной записи не зафиксированы."_s);
        return;
    }
    // Set before accept(), which closes the dialog; resetForShowing() clears it at the next
    // showing.
    m_needsSave = true;
    accept();
}

void AccountsDialog::onLoginChanged()
{
    // A slash in a login would open a subfolder, so it becomes a dash: storage /data/cards and
    // login AB1CD/P give /data/cards/AB1CD-P on Linux. Only the login is changed; separators in
    // the storage folder stay.
    if (m_autoNameCheck->isChecked())
        m_cardFolderEdit->setText(
            m_storageEdit->text() + pathSeparator() + m_loginEdit->text().replace(u'/', u'-'));
    updateButtons();
}

void AccountsDialog::applyRecommendedFolder()
{
    if (m_recommendedCheck->isChecked()) {
        m_storageEdit->setReadOnly(true);
        // A changed text emits textChanged, which passes the new storage folder on to the
        // automatic card folder. Clearing the box leaves this path in the field as a starting
        // point for editing.
        m_storageEdit->setText(Settings::recommendedStorage());
    } else {
        m_storageEdit->setReadOnly(false);
    }
}

void AccountsDialog::applyAutoNaming()
{
    // While naming is automatic, a folder typed by hand would be overwritten at the next change of
    // login or storage folder, so the field is locked.
    m_cardFolderEdit->setReadOnly(m_autoNameCheck->isChecked());
}

void AccountsDialog::chooseStorageFolder()
{
    // No folder chosen leaves the field as it is. A chosen one goes through setText(), so the
    // automatic card folder follows.
    if (const auto folder
        = FolderDialog::choose(this, u"Основная папка хранилища..."_s, m_storageEdit->text()))
        m_storageEdit->setText(*folder);
}

void AccountsDialog::chooseCardFolder()
{
    const QString current = m_cardFolderEdit->text();
    // An empty path is ruled out separately, because QDir takes it for the current directory,
    // which does exist.
    const bool exists = !current.isEmpty() && QDir(current).exists();
    if (const auto folder = FolderDialog::choose(this, u"Сохранять в..."_s, exists ? current : QString()))
        m_cardFolderEdit->setText(*folder);
}

void AccountsDialog::onQualityChanged()
{
    const int quality = m_qualitySpin->value();
    // The estimate is cut to a whole percent, not rounded: 42.9 shows as 42. At 100 the caption
    // says in words that there is no compression.
    if (quality != 100)
        m_compressionLabel->setText(u"Сжатие %1%"_s.arg(static_cast<int>(compressionEstimate(quality))));
    else
        m_compressionLabel->setText(u"Без сжатия"_s);
}

void AccountsDialog::onTimeoutChanged()
{
    // The time-out in milliseconds is used directly as the blink interval, so the hint shows the
    // pace the user has set.
    m_timeoutHintLabel->setBlinkInterval(m_timeoutSpin->value());
}

void AccountsDialog::setHighlighted(QLabel *label, bool on)
{
    QPalette pal = label->palette();
    // Both colours come from the dialog's palette, not the label's, so switching off restores the
    // normal colour even after the label's own was replaced.
    pal.setColor(QPalette::WindowText, palette().color(on ? QPalette::Highlight : QPalette::WindowText));
    label->setPalette(pal);
}

// Watches focus changes without consuming them: the event goes on to the base class in each case,
// so the fields react to it as usual.
bool AccountsDialog::eventFilter(QObject *watched, QEvent *event)
{
    const bool in = event->type() == QEvent::FocusIn;
    const bool out = event->type() == QEvent::FocusOut;
    if (in || out) {
        if (watched == m_loginEdit) {
            // The end of a long folder path holds the login: keep it in view while typing.
            QLineEdit *folder = m_cardFolderEdit->lineEdit();
            // A selection left in the folder field is dropped before the caret moves to the end.
            // When the login field loses the focus, the caret returns to 0 and the start of the
            // path shows again.
            folder->deselect();
            folder->setCursorPosition(in ? int(folder->text().size()) : 0);
        } else if (watched == m_qualitySpin) {
            setHighlighted(m_compressionLabel, in);
        } else if (watched == m_timeoutSpin) {
            setHighlighted(m_timeoutHintLabel, in);
            m_timeoutHintLabel->setVisible(in);
            m_timeoutHintLabel->setBlinking(in);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Replaces the table's contents but not the panel's, which is loaded when the dialog is shown or
// another row becomes current.
void AccountsDialog::setAccounts(const Settings &s)
{
    const int n = s.accountCount();
    m_accountCount = n;
    // Deletes the items but keeps the headers; setCell() creates new ones as needed.
    m_accountsTable->clearContents();
    m_accountsTable->setRowCount(qMax(n, 1));
    for (int i = 0; i < n; ++i) {
        const QString &from = s.accounts[i].validFrom;
        const QString &until = s.accounts[i].validUntil;
        setCell(i + 1, 0, s.accounts[i].login);
        // The period is shown only when both of its ends are known; a lone date would read as a
        // start without an end.
        setCell(i + 1, 1, !from.isEmpty() && !until.isEmpty() ? from + u" - "_s + until : QString());
        setCell(i + 1, 2, s.accounts[i].lastDownload);
        setCell(i + 1, 3, s.accounts[i].cardFolder);
        setCell(i + 1, kPasswordColumn, s.accounts[i].password);
    }
}

// The counterpart of setAccounts(): rebuilds the whole account list from the table. Text still in
// the panel is not included, and the empty row of a list without accounts is left out because the
// loop ends at m_accountCount.
void AccountsDialog::takeAccounts(Settings &s) const
{
    s.accounts.clear();
    for (int row = 1; row <= m_accountCount; ++row) {
        const QString period = cell(row, 1);
        // Takes apart what setAccounts() joined. In "01.02.2024 - 31.01.2025" the dash text starts
        // at 10, so the start is the first 10 characters and the end begins at 13. Without a dash
        // the whole text becomes the start.
        const qsizetype dash = period.indexOf(u" - "_s);
        const QString from = dash < 0 ? period : period.left(dash);
        const QString until = dash < 0 ? QString() : period.mid(dash + 3);
        // The values are matched by position: login, password, start, end, last download, card
        // folder. A change in the order of Account's members must be followed here.
        s.accounts.push_back(
            Account { cell(row, 0), cell(row, kPasswordColumn), from, until, cell(row, 2), cell(row, 3) });
    }
}

// The account test runs on its own thread; meanwhile the dialog stays painted but takes no
// input, and closing it stops the test first.
void AccountsDialog::testAccount()
{
    // A set m_test marks a running test, so there is never a second one beside it.
    if (m_test)
        return;
    m_test = std::make_unique<TestRun>();
    TestRun &run = *m_test;
    run.login = m_loginEdit->text().trimmed();
    run.password = m_passwordEdit->text().trimmed();
    run.previousPeriod = m_periodEdit->text();
    // Noted before the widgets are disabled, since a disabled widget loses the focus.
    run.focus = focusWidget();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_testButton->setEnabled(false);
    // Disabling the direct children reaches the widgets inside them as well. Those that were
    // disabled by themselves, such as the Add button, remain so when the parent is enabled again,
    // so their states survive the test.
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->setEnabled(false); // the dialog's own frame and close box stay alive

    run.op = new AccountTestJob(run.login, run.password, this);
    // Connected before the start, so that a job that ends quickly is not missed.
    connect(run.op, &Job::failed, this, [](const UserError &error) { showError(error.text()); });
    connect(run.op, &Job::finished, this, &AccountsDialog::finishTest);
    run.op->start();
}

void AccountsDialog::abandonTest()
{
    if (!m_test)
        return;
    // Emptied first: should finishTest() or a second abandonTest() still be called, it finds no
    // test and returns.
    std::unique_ptr<TestRun> run = std::move(m_test);
    // From here on neither an error message nor a result of this job is to reach the dialog.
    disconnect(run->op, nullptr, this, nullptr);
    run->op->requestStop();
    // The job's thread must have ended before the object is deleted, because it writes its result
    // into it.
    run->op->wait();
    delete run->op;
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->setEnabled(true);
    // Balances the setOverrideCursor() of testAccount(). Override cursors form a stack, so each
    // test must take back exactly one; finishTest() does so on the other path.
    QApplication::restoreOverrideCursor();
}

void AccountsDialog::finishTest()
{
    if (!m_test)
        return;
    std::unique_ptr<TestRun> run = std::move(m_test);
    // The job is the sender of the signal being handled, so it cannot be deleted on the spot. It
    // lives until control returns to the event loop, which keeps the result read below valid.
    run->op->deleteLater();
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->setEnabled(true);
    QApplication::restoreOverrideCursor();
    // This button was disabled by itself, not just through its parent, so enabling the group is
    // not enough. It must also happen before the focus is given back, as a disabled widget cannot
    // take it and this is often the one that had it.
    m_testButton->setEnabled(true);
    if (run->focus)
        run->focus->setFocus();

    using AccountTest::Outcome;
    const AccountTest::Result &r = run->op->result();
    // A test that did not run to its end leaves the period and the caption untouched.
    if (run->op->completed()) {
        switch (r.outcome) {
        // Nothing was learned about the account here, so the period on display is kept, unlike in
        // the next three cases.
        case Outcome::NoAnswerMember:
            showMessage(u"Сервер не отвечает на запрос учетной записи."_s);
            break;
        case Outcome::NotRegistered:
            // Emptying the field changes only the panel. The stored row keeps its period until the
            // user applies the change, and updateButtons() offers that where an account exists.
            m_periodEdit->clear();
            updateButtons();
            showMessage(u"Учетная запись \""_s + run->login + u"\" на сервере отсутствует."_s);
            break;
        case Outcome::NoPeriod:
            m_periodEdit->clear();
            updateButtons();
            showMessage(u"Сервер не подтверждает данные учетной записи."_s);
            break;
        case Outcome::NoAnswerInbox:
            m_periodEdit->clear();
            updateButtons();
            showMessage(u"Сервер не отвечает на проверку пароля."_s);
            break;
        case Outcome::Verdict:
            if (r.noLogEntries) {
                if (r.periodText != run->previousPeriod)
                    m_periodEdit->setText(r.periodText);
                // Must come before the caption is set, because it resets both the text and the
                // bold font.
                updateButtons();
                m_licenseLabel->setText(u"Лицензия проверена"_s);
                QFont font = m_licenseLabel->font();
                font.setBold(true);
                m_licenseLabel->setFont(font);
            }
            if (r.refused) {
                m_periodEdit->clear();
                // The message shows the password as asterisks, one for each character of the
                // trimmed text, so its length can be checked without revealing it.
                showMessage(u"Проверьте введенные параметры учетной записи:\nлогин \""_s + run->login
                    + u"\", пароль \""_s + QString(run->password.size(), u'*') + u"\"."_s);
            }
            break;
        }
    }
    m_testButton->setEnabled(true);
    // Sent after the messages and field changes, and also for a test that failed or was stopped
    // but still reported its end. An abandoned test does not send it.
    Q_EMIT accountTestFinished();
}
