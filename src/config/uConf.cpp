/*
 * Lets the user edit a list of accounts and a few common settings, with a grid as the store and a
 * panel below it as the editor. setAccounts fills the grid, a row change copies that row into the
 * panel, Add and Modify write the panel back, and takeAccounts reads the grid out again. Common
 * settings are loaded on showing and written back in done, whatever the result. ButtonsCheck
 * compares the panel with the grid after edits, and Save relies on the button states it leaves. A
 * connection test runs on a background operation; m_test is set while it is in flight, and closing
 * or destroying the dialog stops it first.
 */
#include "config/uConf.h"

#include "common/DateText.h"
#include "common/Operation.h"
#include "common/uCommon.h"
#include "config/AccountTest.h"
#include "config/BlinkLabel.h"
#include "config/DateField.h"
#include "config/FolderDialog.h"
#include "config/FolderEdit.h"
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
#include <QVBoxLayout>
#include <QValidator>

namespace {

// Card folders are written with the platform's own separator; like the rule for a drive
// root, one is always added, even after a trailing one.
QString pathSeparator()
{
#ifdef Q_OS_WIN
    return QStringLiteral("\\");
#else
    return QStringLiteral("/");
#endif
}

// Typed letters become capitals; the caret stays where it was.
class UpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Rewrites the text through the reference and accepts whatever it holds, so the field shows
    // capitals without refusing a key.
    State validate(QString &input, int &pos) const override
    {
        input = input.toUpper();
        // Upper-casing can change the length of a text, so the caret is held to the new end.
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
        // The base call copies the alignment stored in the model, so ours has to be set after it
        // to win.
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = (index.column() == 1 || index.column() == 2)
            ? Qt::AlignCenter
            : Qt::AlignLeft | Qt::AlignVCenter;
    }
};

// The buddy ties the caption to its field, and the parent owns the label.
QLabel *labelFor(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// Shared by the grid header and the panel caption. ButtonsCheck puts it back after finishTest has
// replaced it with the "checked" wording.
const QString kLicense = QStringLiteral("Лицензия");

} // namespace

// One account test in flight: the operation and what it needs when it ends.
struct TfrmConf::TestRun
{
    // Written by the test's thread and read by finishTest. Both sides hold it through a
    // shared_ptr, so it outlives whichever ends first.
    struct Outcome
    {
        AccountTest::Result result;
        // Stays false when the body ends by an exception; result is then not evaluated.
        bool completed = false; // the body returned normally
    };
    // Not owned by this struct: finishTest hands it to deleteLater, abandonTest deletes it after
    // waiting.
    BackgroundOperation *op = nullptr;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    // Login and password are the trimmed texts at the start of the test; previousPeriod is what
    // the period field showed then.
    QString login, password, previousPeriod;
    // Had the focus before the widgets were disabled; null when nothing had it.
    QWidget *focus = nullptr;
};

// Builds the widgets, lays them out, then connects the signals, so that setting ranges and
// captions does not run the handlers on a half-built dialog. No settings are loaded here; that
// waits for FormShow.
TfrmConf::TfrmConf(CommonSettings &settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setWindowTitle(QStringLiteral("Подключения к ") + serviceSiteName());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    acgAccts = new QTableWidget(this);
    acgAccts->setObjectName(QStringLiteral("acgAccts"));

    // Common settings.
    edStorage = new FolderEdit(this);
    edStorage->setObjectName(QStringLiteral("edStorage"));
    edStorage->setTypingAllowed(false);
    cbRecomDir = new QCheckBox(QStringLiteral("рекомендуемая"), this);
    cbRecomDir->setObjectName(QStringLiteral("cbRecomDir"));
    cbAutoDir = new QCheckBox(QStringLiteral("автоименование папок для получаемых карточек"), this);
    cbAutoDir->setObjectName(QStringLiteral("cbAutoDir"));
    speJpegQuality = new StepSpinBox(this);
    speJpegQuality->setObjectName(QStringLiteral("speJpegQuality"));
    // setValue clamps to this range, so a stored quality outside it is shown, and written back on
    // closing, as the nearest limit.
    speJpegQuality->setRange(CommonSettings::QualityMin, CommonSettings::QualityMax);
    speJpegQuality->setSingleStep(5);
    lbJpegEco = new QLabel(QStringLiteral("Сжатие 0%"), this);
    lbJpegEco->setObjectName(QStringLiteral("lbJpegEco"));
    speTimeout = new StepSpinBox(this);
    speTimeout->setObjectName(QStringLiteral("speTimeout"));
    speTimeout->setRange(CommonSettings::TimeoutMin, CommonSettings::TimeoutMax);
    speTimeout->setSingleStep(10);
    lbLoadQSL = new BlinkLabel(QStringLiteral("Загрузка каждой карточки"), this);
    lbLoadQSL->setObjectName(QStringLiteral("lbLoadQSL"));
    {
        // Shown only while the time-out field has the focus, without moving its neighbours.
        QSizePolicy keep = lbLoadQSL->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        lbLoadQSL->setSizePolicy(keep);
        lbLoadQSL->hide();
    }

    // Edit panel.
    gbAccount = new QGroupBox(QStringLiteral(" Учетная запись "), this);
    gbAccount->setObjectName(QStringLiteral("gbAccount"));
    edLogin = new QLineEdit(gbAccount);
    edLogin->setObjectName(QStringLiteral("edLogin"));
    // The validator is a child of the field and is deleted with it.
    edLogin->setValidator(new UpperCaseValidator(edLogin));
    edPassword = new QLineEdit(gbAccount);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    // Character code 42 is the asterisk, the same sign finishTest uses when it shows the
    // password's length.
    edPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    btTest = new QPushButton(QStringLiteral("Тест"), gbAccount);
    btTest->setObjectName(QStringLiteral("btTest"));
    btTest->setAutoDefault(false);
    dtedLoadTo = new DateField(gbAccount);
    dtedLoadTo->setObjectName(QStringLiteral("dtedLoadTo"));
    edPeriod = new QLineEdit(gbAccount);
    edPeriod->setObjectName(QStringLiteral("edPeriod"));
    edPeriod->setReadOnly(true);
    edPeriod->setAlignment(Qt::AlignCenter);
    {
        // The read-only period takes the tool tip colours, which sets it apart from the fields
        // that accept input.
        QPalette pal = edPeriod->palette();
        pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
        pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
        edPeriod->setPalette(pal);
    }
    lbLic = labelFor(kLicense, edPeriod, gbAccount);
    lbLic->setObjectName(QStringLiteral("lbLic"));
    edSaveTo = new FolderEdit(gbAccount);
    edSaveTo->setObjectName(QStringLiteral("edSaveTo"));
    btAdd = new QPushButton(QStringLiteral("Добавить"), gbAccount);
    btAdd->setObjectName(QStringLiteral("btAdd"));
    btMod = new QPushButton(QStringLiteral("Изменить"), gbAccount);
    btMod->setObjectName(QStringLiteral("btMod"));
    btDel = new QPushButton(QStringLiteral("Удалить"), gbAccount);
    btDel->setObjectName(QStringLiteral("btDel"));
    for (QPushButton *b : { btAdd, btMod, btDel })
        b->setAutoDefault(false);

    btSave = new QPushButton(QStringLiteral("Сохранить"), this);
    btSave->setObjectName(QStringLiteral("btSave"));
    // Enter in a field presses this button. The other push buttons made here give up autoDefault,
    // since a focused autoDefault button would take over that role.
    btSave->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Отменить"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setAutoDefault(false);

    // Layout: the grid, the common settings, the edit panel, the closing buttons.
    auto *common = new QGridLayout;
    common->setHorizontalSpacing(6);
    common->setVerticalSpacing(2);
    auto *storageHead = new QHBoxLayout;
    storageHead->addWidget(labelFor(QStringLiteral("Основная папка хранилища"), edStorage, this));
    storageHead->addSpacing(8);
    storageHead->addWidget(cbRecomDir);
    storageHead->addStretch(1);
    common->addLayout(storageHead, 0, 0);
    common->addWidget(edStorage, 1, 0);
    // The long caption of the naming switch runs on under the quality column.
    common->addWidget(cbAutoDir, 3, 0, 1, 2);
    common->addWidget(labelFor(QStringLiteral("Качество JPEG, %"), speJpegQuality, this), 0, 1);
    common->addWidget(speJpegQuality, 1, 1);
    common->addWidget(lbJpegEco, 2, 1);
    common->addWidget(labelFor(QStringLiteral("Тайм-аут сервера, мсек"), speTimeout, this), 0, 2);
    common->addWidget(speTimeout, 1, 2);
    lbLoadQSL->setWordWrap(true);
    lbLoadQSL->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    common->addWidget(lbLoadQSL, 2, 2, 2, 1);
    common->setColumnStretch(0, 1);

    {
        // Room for a whole period and a whole date.
        const QString date = DateText::dateToText(QDate(2000, 12, 28));
        edPeriod->setMinimumWidth(
            edPeriod->fontMetrics().horizontalAdvance(date + QStringLiteral(" - ") + date) + 16);
        dtedLoadTo->lineEdit()->setMinimumWidth(dtedLoadTo->fontMetrics().horizontalAdvance(date) + 16);
        btTest->setMinimumWidth(btTest->fontMetrics().horizontalAdvance(btTest->text()) + 24);
        // Equal minimum and maximum fix the button's width while its neighbours stretch.
        btTest->setMaximumWidth(btTest->minimumWidth());
    }
    auto *panel = new QGridLayout(gbAccount);
    panel->setContentsMargins(8, 4, 8, 6);
    panel->setHorizontalSpacing(6);
    panel->setVerticalSpacing(2);
    panel->addWidget(labelFor(QStringLiteral("Позывной (логин)"), edLogin, gbAccount), 0, 0);
    panel->addWidget(edLogin, 1, 0);
    panel->addWidget(labelFor(QStringLiteral("Пароль"), edPassword, gbAccount), 0, 1);
    panel->addWidget(edPassword, 1, 1);
    panel->addWidget(btTest, 1, 2);
    panel->addWidget(labelFor(QStringLiteral("Загружено до..."), dtedLoadTo, gbAccount), 0, 3);
    panel->addWidget(dtedLoadTo, 1, 3);
    panel->addWidget(lbLic, 0, 4);
    panel->addWidget(edPeriod, 1, 4);
    panel->addWidget(labelFor(QStringLiteral("Сохранять карточки в..."), edSaveTo, gbAccount), 2, 0, 1, 3);
    panel->addWidget(edSaveTo, 3, 0, 1, 3);
    auto *editButtons = new QHBoxLayout;
    editButtons->addWidget(btAdd);
    editButtons->addWidget(btMod);
    editButtons->addWidget(btDel);
    panel->addLayout(editButtons, 3, 3, 1, 2);
    // Login, password, date and period share the width in the ratio 3:3:3:5. The column of the
    // test button has no stretch and keeps its own width.
    panel->setColumnStretch(0, 3);
    panel->setColumnStretch(1, 3);
    panel->setColumnStretch(3, 3);
    panel->setColumnStretch(4, 5);

    auto *closing = new QHBoxLayout;
    closing->addStretch(1);
    closing->addWidget(btSave);
    closing->addWidget(btCancel);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(6);
    page->addWidget(acgAccts, 1);
    page->addLayout(common);
    page->addWidget(gbAccount);
    page->addLayout(closing);
    // 579 x 385 as designed; a larger UI font makes it as large as its texts need, so that
    // no caption is cut off.
    setFixedSize(page->totalMinimumSize().expandedTo(QSize(579, 385)));

    // setTabOrder links two widgets at a time, so the list is chained pair by pair and its order
    // becomes the Tab order. A new input field needs a place in it.
    const QList<QWidget *> tabs { acgAccts, edStorage, cbRecomDir, cbAutoDir, speJpegQuality, speTimeout,
        edLogin, edPassword, btTest, dtedLoadTo, edSaveTo, btAdd, btMod, btDel, btSave, btCancel };
    for (qsizetype i = 1; i < tabs.size(); ++i)
        setTabOrder(tabs[i - 1], tabs[i]);

    // Table rows count from 0 and dialog rows from 1, so table row 2 is passed on as 3. Moves
    // within a row are ignored, otherwise they would overwrite unsaved panel edits; row -1 means
    // there is no current cell.
    connect(acgAccts, &QTableWidget::currentCellChanged, this, [this](int row, int, int oldRow, int) {
        if (row >= 0 && row != oldRow)
            acgAcctsRowChanging(row + 1);
    });
    // Login and main folder both go to edLoginChange, because an automatic card folder is built
    // from the two. The remaining panel fields affect just the button states.
    connect(edLogin, &QLineEdit::textChanged, this, &TfrmConf::edLoginChange);
    connect(edStorage, &FolderEdit::textChanged, this, &TfrmConf::edLoginChange);
    connect(edPassword, &QLineEdit::textChanged, this, &TfrmConf::ButtonsCheck);
    connect(edPeriod, &QLineEdit::textChanged, this, &TfrmConf::ButtonsCheck);
    connect(dtedLoadTo, &DateField::textChanged, this, &TfrmConf::ButtonsCheck);
    connect(edSaveTo, &FolderEdit::textChanged, this, &TfrmConf::ButtonsCheck);
    connect(edStorage, &FolderEdit::buttonClicked, this, &TfrmConf::edStorageButtonClick);
    connect(edSaveTo, &FolderEdit::buttonClicked, this, &TfrmConf::edSaveToButtonClick);
    connect(cbRecomDir, &QCheckBox::toggled, this, [this] {
        RecomDirCheck();
        edLoginChange();
    });
    connect(cbAutoDir, &QCheckBox::toggled, this, [this] {
        AutoDirCheck();
        edLoginChange();
    });
    connect(speJpegQuality, &QSpinBox::valueChanged, this, &TfrmConf::speJpegQualityChange);
    connect(speTimeout, &QSpinBox::valueChanged, this, &TfrmConf::speTimeoutChange);
    connect(btAdd, &QPushButton::clicked, this, &TfrmConf::btAddClick);
    connect(btMod, &QPushButton::clicked, this, &TfrmConf::btModClick);
    connect(btDel, &QPushButton::clicked, this, &TfrmConf::btDelClick);
    connect(btSave, &QPushButton::clicked, this, &TfrmConf::btSaveClick);
    // reject ends in done as well, so Cancel also stops a running test and writes the common
    // settings.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btTest, &QPushButton::clicked, this, &TfrmConf::btTestClick);
    // These fields change something beside them when the focus comes or goes; eventFilter handles
    // that.
    edLogin->installEventFilter(this);
    speJpegQuality->installEventFilter(this);
    speTimeout->installEventFilter(this);

    FormCreate();
}

// Stops the test while the child widgets still exist. The destructor also has to be defined here,
// where TestRun is a complete type, because m_test deletes it.
TfrmConf::~TfrmConf()
{
    abandonTest();
}

// Prepares the grid's columns, look and selection mode. The rows themselves come from setAccounts
// or the main window.
void TfrmConf::FormCreate()
{
    acgAccts->setColumnCount(5);
    const QStringList headers { QStringLiteral("Позывной"), kLicense, QStringLiteral("Загружено до..."),
        QStringLiteral("Сохранять в..."), QStringLiteral("Пароль") };
    const int widths[5] = { 98, 135, 93, 461, 64 };
    for (int c = 0; c < 5; ++c) {
        auto *item = new QTableWidgetItem(headers[c]);
        item->setTextAlignment(c >= 3 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        acgAccts->setHorizontalHeaderItem(c, item);
        // The designed widths, or what the header and a full date text need in a larger font.
        int width = qMax(widths[c], acgAccts->horizontalHeader()->sectionSizeHint(c));
        if (c == 1 || c == 2) {
            const QString sample = DateText::dateToText(QDate(2000, 12, 28));
            const QString text = c == 1 ? sample + QStringLiteral(" - ") + sample : sample;
            width = qMax(width, acgAccts->fontMetrics().horizontalAdvance(text) + 12);
        }
        acgAccts->setColumnWidth(c, width);
    }
    // Owned by the grid, since a view does not take ownership of its delegate by itself.
    acgAccts->setItemDelegate(new AccountsDelegate(acgAccts));
    acgAccts->verticalHeader()->hide();
    acgAccts->verticalHeader()->setDefaultSectionSize(acgAccts->fontMetrics().height() + 6);
    acgAccts->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    acgAccts->horizontalHeader()->setHighlightSections(false);
    acgAccts->setSelectionBehavior(QAbstractItemView::SelectRows);
    acgAccts->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be edited in place; changes go through the panel and its buttons.
    acgAccts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    acgAccts->setShowGrid(true);
    acgAccts->setWordWrap(false);
    acgAccts->setStyleSheet(QStringLiteral("QTableWidget { border: 1px solid silver; }"));
    // One empty row stays even without accounts, so there is a row to select and to load into the
    // panel.
    acgAccts->setRowCount(1);
    // Hidden but still in use: the password is kept in this column and read back through cell.
    acgAccts->setColumnHidden(4, true);
}

// Sets the tool tips, or clears them when hints are off, so a changed setting takes effect at the
// next showing.
void TfrmConf::applyHints(bool on)
{
    const std::pair<QWidget *, const char *> hints[] = {
        { acgAccts, "Список активных учетных записей" },
        { edLogin, "Логин для входа на сервер\n(обычно совпадает с позывным)" },
        { edPassword, "Пароль, соответствующий логину\n(заглавные и строчные буквы\n являются различными)" },
        { btTest, "Проверить подключение к серверу" },
        { dtedLoadTo, "Новыми при загрузке будут считаться\nкарточки, загруженные не ранее\nуказанной даты" },
        { edPeriod,
            "Начало и окончение срока действия лицензии\n(заполняется при проверке соединения с сервером)" },
        { edSaveTo, "Папка для сохранения\nизображений карточек" },
        { edStorage, "Расположение папки\nосновного хранилища" },
        { cbRecomDir, "Папки для отдельных учетных записей\nбудут вложены в основную папку\nхранилища" },
        { cbAutoDir,
            "Имена папок для сохранения карточек\nпо отдельным учетным записям будут\n"
            "формироваться автоматически, используя\nсимволы позывного" },
        { speJpegQuality,
            "Качество сохраняемых\nJPEG-карточек (применяется\nв случае преобразования\n"
            "получаемых от сервера\nPNG-карточек)" },
        { speTimeout, "Необходимый таймаут для запросов\nк серверу при последовательной\nзагрузке карточек" },
    };
    for (const auto &[widget, text] : hints)
        widget->setToolTip(on ? QString::fromUtf8(text) : QString());
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored. Loading again then would discard what the user has typed.
void TfrmConf::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// Loads the common settings and the first account into the fields. The grid must be filled before
// this. Handlers are also called directly, because the widgets emit no change signal when the new
// value equals the old one.
void TfrmConf::FormShow()
{
    applyHints(m_settings.Hints);
    btSave->setFocus();
    NeedSave = false;
    edStorage->setText(m_settings.Storage);
    cbRecomDir->setChecked(m_settings.Recommend);
    // Comes after the stored path is set: with the recommended folder switched on, that folder
    // replaces it.
    RecomDirCheck();
    cbAutoDir->setChecked(m_settings.Autonamed);
    AutoDirCheck();
    // With automatic naming this puts a generated folder into the panel; loading row 1 below
    // replaces it with the stored one.
    edLoginChange();
    speJpegQuality->setValue(m_settings.Quality);
    speJpegQualityChange();
    speTimeout->setValue(m_settings.Timeout);
    speTimeoutChange();
    if (acgAccts->rowCount() < 1)
        acgAccts->setRowCount(1);
    acgAccts->setCurrentCell(0, 0);
    // setCurrentCell reports nothing if the first cell was current already, as on a second
    // showing, so the row is loaded explicitly.
    acgAcctsRowChanging(1);
    ButtonsCheck();
}

// accept, reject and the close box all end here. The test is stopped first, so its results cannot
// reach a dialog that is closing; the fields are read before the base class hides the window.
void TfrmConf::done(int result)
{
    abandonTest();
    FormClose();
    QDialog::done(result);
}

// Runs on Cancel too. With automatic naming it creates the missing card folders, parents included,
// for the accounts in the grid, skipping blank paths; then it writes the common settings.
void TfrmConf::FormClose()
{
    if (cbAutoDir->isChecked()) {
        for (int row = 1; row <= iTotAcct; ++row) {
            const QString folder = cell(row, 3);
            if (!folder.trimmed().isEmpty() && !QDir(folder).exists())
                QDir().mkpath(folder); // a failure shows when the card run writes there
        }
    }
    m_settings.Quality = speJpegQuality->value();
    m_settings.Timeout = speTimeout->value();
    m_settings.Recommend = cbRecomDir->isChecked();
    m_settings.Autonamed = cbAutoDir->isChecked();
    m_settings.Storage = edStorage->text();
}

// Dialog row 1 is table row 0. A cell without an item, or a row outside the table, reads as an
// empty text, so callers need no check of their own.
QString TfrmConf::cell(int row, int col) const
{
    const QTableWidgetItem *item = acgAccts->item(row - 1, col);
    return item ? item->text() : QString();
}

// Cells have no item until first written, for instance after clearContents, so one is created on
// demand and the grid takes it over. The row must already exist.
void TfrmConf::setCell(int row, int col, const QString &text)
{
    if (QTableWidgetItem *item = acgAccts->item(row - 1, col))
        item->setText(text);
    else
        acgAccts->setItem(row - 1, col, new QTableWidgetItem(text));
}

// The column order here has to match acgAcctsRowChanging, setAccounts and takeAccounts.
void TfrmConf::writePanelInto(int row)
{
    setCell(row, 0, edLogin->text());
    setCell(row, 1, edPeriod->text());
    setCell(row, 2, dtedLoadTo->text());
    setCell(row, 3, edSaveTo->text());
    setCell(row, 4, edPassword->text());
}

// Compares the trimmed text exactly, case included, with the login column. With no accounts and an
// empty login it returns true, which keeps Add and Modify off and lets an empty list be saved.
bool TfrmConf::LoginListed(const QString &text) const
{
    // Row 1 is compared even without accounts: an empty login then counts as listed.
    const QString login = text.trimmed();
    for (int row = 1; row <= qMax(iTotAcct, 1); ++row)
        if (cell(row, 0) == login)
            return true;
    return false;
}

// Derives the button states from the panel and the grid, and takes back the "checked" mark beside
// the period, since an edit makes the last test result stale. Code that sets the mark must do so
// after calling this.
void TfrmConf::ButtonsCheck()
{
    const QString login = edLogin->text();
    const bool listed = LoginListed(login);
    // The login is left out of this comparison, because one that is not in the grid already
    // enables Modify through listed.
    const bool differs = edPeriod->text() != cell(iCurAcct, 1) || dtedLoadTo->text() != cell(iCurAcct, 2)
        || edSaveTo->text() != cell(iCurAcct, 3) || edPassword->text() != cell(iCurAcct, 4);
    btAdd->setEnabled(!listed);
    // With one account and an unlisted login both Add and Modify are enabled: the entry can become
    // a second account or rename the current one. With a listed login, Modify needs a difference
    // in another field.
    btMod->setEnabled((iTotAcct > 0 && differs) || !listed);
    btDel->setEnabled(iTotAcct > 0);
    btTest->setEnabled(!login.trimmed().isEmpty() && !edPassword->text().trimmed().isEmpty());
    lbLic->setText(kLicense);
    QFont font = lbLic->font();
    font.setBold(false);
    lbLic->setFont(font);
}

// Copies a grid row into the panel. Each setText may trigger ButtonsCheck midway, so iCurAcct is
// set first and those comparisons already use the new row.
void TfrmConf::acgAcctsRowChanging(int newRow)
{
    iCurAcct = newRow;
    // The login comes first: with automatic naming it rewrites the folder, and the stored
    // folder copied after it prevails.
    edLogin->setText(cell(newRow, 0));
    edPeriod->setText(cell(newRow, 1));
    dtedLoadTo->setText(cell(newRow, 2));
    edSaveTo->setText(cell(newRow, 3));
    edPassword->setText(cell(newRow, 4));
    // Needed even if no text changed: two rows with equal fields emit no signal, yet the current
    // row is another one.
    ButtonsCheck();
}

// Appends the panel as a new account. With two accounts the count becomes 3 and table row 2 is
// added; with none, the empty row already there becomes account 1.
void TfrmConf::btAddClick()
{
    if (iTotAcct > 0) {
        ++iTotAcct;
        iCurAcct = iTotAcct;
        // The row has to exist before writePanelInto can store items in it.
        acgAccts->setRowCount(iTotAcct);
    } else {
        iTotAcct = iCurAcct = 1;
    }
    writePanelInto(iCurAcct);
    // Must follow the writing: selecting the new row loads it back into the panel, and an empty
    // row would wipe what was typed.
    acgAccts->setCurrentCell(iCurAcct - 1, 0);
    edLoginChange();
    ButtonsCheck();
}

void TfrmConf::btModClick()
{
    // Without an account the empty row is no account yet: writing into it alone would lose
    // the entry on saving, so the first entry is added instead.
    if (iTotAcct == 0) {
        btAddClick();
        return;
    }
    // The login is written too, so this can rename the current account.
    writePanelInto(iCurAcct);
    ButtonsCheck();
}

// With two or more accounts the selected row is removed. The last account is blanked instead,
// which keeps the one empty row the grid needs, and the count drops to 0.
void TfrmConf::btDelClick()
{
    if (iTotAcct >= 2) {
        // Falls back to the row last loaded into the panel when the grid has no current cell.
        const int row = acgAccts->currentRow() >= 0 ? acgAccts->currentRow() : iCurAcct - 1;
        acgAccts->removeRow(row);
        --iTotAcct;
    } else if (iTotAcct == 1) {
        for (int col = 0; col < 5; ++col)
            setCell(1, col, QString());
        iTotAcct = 0;
    }
    if (acgAccts->currentRow() < 0)
        acgAccts->setCurrentCell(0, 0);
    // After a removal the same row number can hold another account: deleting the first of three
    // leaves the former second one in table row 0. The panel is therefore reloaded even if the
    // number did not change.
    acgAcctsRowChanging(acgAccts->currentRow() + 1);
    ButtonsCheck();
}

// An enabled Add or Modify means the panel holds something the grid lacks. Saving is refused then,
// since takeAccounts reads the grid and the entry would be lost.
void TfrmConf::btSaveClick()
{
    if (btAdd->isEnabled() || btMod->isEnabled()) {
        ShowMsg(QStringLiteral("Изменения в учетной записи не зафиксированы."));
        return;
    }
    // Set before accept, so it is in place when exec returns; on Cancel it keeps the false from
    // FormShow.
    NeedSave = true;
    accept();
}

// With automatic naming, rebuilds the card folder from main folder and login. A slash would open
// another folder level, so "LOGIN/P" under "D:\\CARDS" gives "D:\\CARDS\\LOGIN-P" on Windows; the
// login field itself is not altered.
void TfrmConf::edLoginChange()
{
    if (cbAutoDir->isChecked())
        edSaveTo->setText(edStorage->text() + pathSeparator() + edLogin->text().replace(u'/', u'-'));
    ButtonsCheck();
}

// Switching the option on locks the main folder and replaces its path; the changed text then
// updates an automatic card folder as well. Switching it off unlocks the field and leaves the path
// as a starting point.
void TfrmConf::RecomDirCheck()
{
    if (cbRecomDir->isChecked()) {
        edStorage->setReadOnly(true);
        edStorage->setText(Settings::recommendedStorage());
    } else {
        edStorage->setReadOnly(false);
    }
}

// Just locks or unlocks the card folder. Its text is rebuilt by edLoginChange, which the switch's
// handler calls next.
void TfrmConf::AutoDirCheck()
{
    edSaveTo->setReadOnly(cbAutoDir->isChecked());
}

void TfrmConf::edStorageButtonClick()
{
    // Without a result from the dialog the path stays as it was. A new one reaches edLoginChange
    // through textChanged.
    if (const auto folder
        = FolderDialog::choose(this, QStringLiteral("Основная папка хранилища..."), edStorage->text()))
        edStorage->setText(*folder);
}

void TfrmConf::edSaveToButtonClick()
{
    const QString current = edSaveTo->text();
    // The folder may not exist yet, since automatic ones are created on closing; a missing path is
    // not offered as the starting folder.
    const bool exists = !current.isEmpty() && QDir(current).exists();
    if (const auto folder
        = FolderDialog::choose(this, QStringLiteral("Сохранять в..."), exists ? current : QString()))
        edSaveTo->setText(*folder);
}

void TfrmConf::speJpegQualityChange()
{
    const int quality = speJpegQuality->value();
    // 100 has its own wording; for other values the estimate is cut to a whole number, not
    // rounded.
    if (quality != 100)
        lbJpegEco->setText(QStringLiteral("Сжатие %1%").arg(static_cast<int>(CompressionEstimate(quality))));
    else
        lbJpegEco->setText(QStringLiteral("Без сжатия"));
}

// Passes the time-out on as the blink interval, so the label shows the chosen pace while the field
// has the focus.
void TfrmConf::speTimeoutChange()
{
    lbLoadQSL->setBlinkInterval(speTimeout->value());
}

// Switching off takes the colour from the dialog's own palette, so the earlier label colour need
// not be remembered.
void TfrmConf::setHighlighted(QLabel *label, bool on)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, palette().color(on ? QPalette::Highlight : QPalette::WindowText));
    label->setPalette(pal);
}

// Reacts to focus changes and passes the event on; the fields depend on it for their own focus
// handling.
bool TfrmConf::eventFilter(QObject *watched, QEvent *event)
{
    const bool in = event->type() == QEvent::FocusIn;
    const bool out = event->type() == QEvent::FocusOut;
    if (in || out) {
        if (watched == edLogin) {
            // The end of a long folder path holds the login: keep it in view while typing.
            QLineEdit *folder = edSaveTo->lineEdit();
            folder->deselect();
            // A caret at the end scrolls the tail of the path into view; on leaving the login,
            // position 0 shows its beginning again.
            folder->setCursorPosition(in ? int(folder->text().size()) : 0);
        } else if (watched == speJpegQuality) {
            setHighlighted(lbJpegEco, in);
        } else if (watched == speTimeout) {
            setHighlighted(lbLoadQSL, in);
            lbLoadQSL->setVisible(in);
            lbLoadQSL->setBlinking(in);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Replaces the grid's rows but keeps the headers, with one empty row when there are no accounts.
// The panel is not refreshed here; FormShow does that.
void TfrmConf::setAccounts(const Settings &s)
{
    const int n = s.accountCount();
    iTotAcct = n;
    acgAccts->clearContents();
    acgAccts->setRowCount(qMax(n, 1));
    for (int i = 0; i < n; ++i) {
        const QString &from = s.slLicFrom.value(i);
        const QString &until = s.slLicUntil.value(i);
        setCell(i + 1, 0, s.slLogin.value(i));
        // The period needs both dates; if either is empty the cell stays empty, without a lone
        // separator.
        setCell(
            i + 1, 1, !from.isEmpty() && !until.isEmpty() ? from + QStringLiteral(" - ") + until : QString());
        setCell(i + 1, 2, s.slLast.value(i));
        setCell(i + 1, 3, s.slSaveTo.value(i));
        setCell(i + 1, 4, s.slPassword.value(i));
    }
}

// Reads rows 1 to iTotAcct, so the empty row kept for a list without accounts is not saved.
void TfrmConf::takeAccounts(Settings &s) const
{
    s.clearAccounts();
    for (int row = 1; row <= iTotAcct; ++row) {
        const QString period = cell(row, 1);
        // For "A - B" the separator is found at 1: left(1) gives "A" and mid(4), past its three
        // characters, gives "B". Without a separator the whole text counts as the start and the
        // end is empty.
        const qsizetype dash = period.indexOf(QStringLiteral(" - "));
        const QString from = dash < 0 ? period : period.left(dash);
        const QString until = dash < 0 ? QString() : period.mid(dash + 3);
        s.appendAccount(cell(row, 0), cell(row, 4), from, until, cell(row, 2), cell(row, 3));
    }
}

// The account test runs on its own thread; meanwhile the dialog stays painted but takes no
// input, and closing it stops the test first.
void TfrmConf::btTestClick()
{
    // A run in flight is marked by m_test, so a second start is ignored.
    if (m_test)
        return;
    m_test = std::make_unique<TestRun>();
    TestRun &run = *m_test;
    // Copies are taken here, on the GUI thread, because the test body must not touch widgets.
    run.login = edLogin->text().trimmed();
    run.password = edPassword->text().trimmed();
    run.previousPeriod = edPeriod->text();
    // Has to be asked before the widgets are disabled, since disabling takes the focus away.
    run.focus = focusWidget();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    btTest->setEnabled(false);
    // Disabling a direct child covers what lies inside it. Buttons that were switched off
    // individually stay off when their parent is enabled again, which is why finishTest enables
    // btTest by itself.
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->setEnabled(false); // the dialog's own frame and close box stay alive

    // Shared by the stop handler and the test body, so it lives until both have let go of it.
    auto client = std::make_shared<ServiceClient>(serviceBaseUrl());
    run.op = new BackgroundOperation(this);
    run.op->onStop([client] { client->cancel(); });
    // Signals are connected before start, so a test that ends at once is not missed.
    connect(
        run.op, &BackgroundOperation::failed, this, [](const QString &message) { ShowErrorMsg(message); });
    connect(run.op, &BackgroundOperation::finished, this, &TfrmConf::finishTest);
    run.op->start(
        [client, outcome = run.outcome, login = run.login, password = run.password](BackgroundOperation &) {
            outcome->result = AccountTest::run(*client, login, password);
            // Reached when run returns normally; after an exception finishTest skips the result.
            outcome->completed = true;
        });
}

// Ends a running test without showing its result; does nothing when none is running. Called from
// done and the destructor, it blocks until the operation has ended.
void TfrmConf::abandonTest()
{
    if (!m_test)
        return;
    std::unique_ptr<TestRun> run = std::move(m_test);
    // Cut first, so that no failure message or finishTest call reaches the dialog during the stop
    // and the wait.
    disconnect(run->op, nullptr, this, nullptr);
    run->op->requestStop();
    run->op->wait();
    // Can be deleted directly because wait has returned and this is not one of its own signal
    // handlers.
    delete run->op;
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->setEnabled(true);
    // Override cursors form a stack, so the one set in btTestClick needs exactly one restore, here
    // or in finishTest.
    QApplication::restoreOverrideCursor();
}

// Brings the dialog back to life, then turns the result into field changes and messages. Moving
// the run out of m_test first marks the test as ended, while the local pointer keeps its login,
// password and result to the end of the method.
void TfrmConf::finishTest()
{
    if (!m_test)
        return;
    std::unique_ptr<TestRun> run = std::move(m_test);
    // This runs from the operation's own finished signal, so it must not be deleted on the spot.
    run->op->deleteLater();
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->setEnabled(true);
    QApplication::restoreOverrideCursor();
    btTest->setEnabled(true);
    // Comes after the enabling, because a disabled widget cannot take the focus.
    if (run->focus)
        run->focus->setFocus();

    using AccountTest::Outcome;
    const AccountTest::Result &r = run->outcome->result;
    // False after a failure, which the handler of the failed signal reports.
    if (run->outcome->completed) {
        switch (r.outcome) {
        // No answer says nothing about the account, so the period shown is kept, unlike in the
        // next three cases.
        case Outcome::NoAnswerMember:
            ShowMsg(QStringLiteral("Сервер не отвечает на запрос учетной записи."));
            break;
        case Outcome::NotRegistered:
            edPeriod->clear();
            // Called explicitly because clearing an already empty field emits no signal. If the
            // grid still holds a period, Modify is now enabled and Save waits for it.
            ButtonsCheck();
            ShowMsg(QStringLiteral("Учетная запись \"") + run->login
                + QStringLiteral("\" на сервере отсутствует."));
            break;
        case Outcome::NoPeriod:
            edPeriod->clear();
            ButtonsCheck();
            ShowMsg(QStringLiteral("Сервер не подтверждает данные учетной записи."));
            break;
        case Outcome::NoAnswerInbox:
            edPeriod->clear();
            ButtonsCheck();
            ShowMsg(QStringLiteral("Сервер не отвечает на проверку пароля."));
            break;
        case Outcome::Verdict:
            // The two flags of a verdict are checked independently, so both blocks can run.
            if (r.noLogEntries) {
                if (r.periodText != run->previousPeriod)
                    edPeriod->setText(r.periodText);
                // Must come before the caption is changed, since it resets text and font to the
                // unchecked state.
                ButtonsCheck();
                lbLic->setText(QStringLiteral("Лицензия проверена"));
                QFont font = lbLic->font();
                font.setBold(true);
                lbLic->setFont(font);
            }
            if (r.refused) {
                edPeriod->clear();
                // The password appears as one asterisk per character: five characters give
                // "*****".
                ShowMsg(QStringLiteral("Проверьте введенные параметры учетной записи:\nлогин \"") + run->login
                    + QStringLiteral("\", пароль \"") + QString(run->password.size(), u'*')
                    + QStringLiteral("\"."));
            }
            break;
        }
    }
    btTest->setEnabled(true);
    Q_EMIT accountTestFinished();
}
