/*
 * A modal editor for one text file, shown in a highlighting memo. LoadFile reads the file as UTF-8
 * without a byte order mark and normalises its line breaks. Save writes the text back through a
 * temporary file that replaces the old one. Edits made after loading enable Save. Closing with
 * unsaved edits asks Yes, No or Cancel through the done override.
 */
#include "dialogs/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "core/theme.h"
#include "library/htmltagutils.h"
#include "library/kxhighlightoptions.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"

namespace qrv {

QStringList TextFileLines(const QString &AText) {
  QString t = AText;
  // Windows line breaks are replaced first; otherwise "\r\n" would become two breaks when lone
  // "\r" is replaced.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (t.isEmpty()) return {};
  // Only one final break is dropped: "a\n\n" gives ["a", ""], while "a\n" gives ["a"].
  if (t.endsWith(QLatin1Char('\n'))) t.chop(1);
  return t.split(QLatin1Char('\n'));
}

QByteArray TextFileContents(const QStringList &ALines) {
  QStringList lines = ALines;
  // A file that starts with a section header gets an empty first line.
  if (!lines.isEmpty() && lines.first().contains(QLatin1Char('['))) lines.prepend(QString());
  QByteArray out;
  for (const QString &l : lines) {
    out += l.toUtf8();
    // Each line gets its own '\n', so every non-empty output ends with a line break; an empty list
    // gives an empty array.
    out += '\n';
  }
  return out;
}

bool SaveFileAtomically(const QString &APath, const QByteArray &AData, QString *AError) {
  // QSaveFile writes to a temporary file that replaces APath only on commit, so any early return
  // leaves the old file unchanged.
  QSaveFile f(APath);
  if (!f.open(QIODevice::WriteOnly)) {
    if (AError) *AError = f.errorString();
    return false;
  }
  if (f.write(AData) != AData.size()) {
    if (AError) *AError = f.errorString();
    // The short write is abandoned so the partial temporary file never replaces the target.
    f.cancelWriting();
    return false;
  }
  if (!f.commit()) {
    if (AError) *AError = f.errorString();
    return false;
  }
  return true;
}

TfrmTextFile::TfrmTextFile(QWidget *AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("frmTextFile"));
  resize(640, 480);
  auto *v = new QVBoxLayout(this);
  memFile = new TKxMemo(this);
  memFile->setObjectName(QStringLiteral("memFile"));
  memFile->HighlightOptions()->SetWordDelims(QStringLiteral(" '/*(),=;:\t"));
  memFile->SetAllowBlockSelection(true);
  v->addWidget(memFile, 1);
  auto *row = new QHBoxLayout;
  row->addStretch(1);
  btSave = new QPushButton(QStringLiteral("Save"), this);
  btSave->setObjectName(QStringLiteral("btSave"));
  // Save starts disabled and is enabled only by an edit made after loading.
  btSave->setEnabled(false);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  btSave->setAutoDefault(false);
  btCancel->setAutoDefault(false);
  row->addWidget(btSave);
  row->addWidget(btCancel);
  v->addLayout(row);
  connect(btSave, &QPushButton::clicked, this, &TfrmTextFile::btSaveClick);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(memFile, &QPlainTextEdit::textChanged, this, [this] {
    // setPlainText in LoadFile also emits textChanged, so FLoading keeps a freshly loaded file
    // from counting as modified.
    if (!FLoading) SetCanSave(true);
  });
  ApplyStyle(AppThemeIsDark(), memFile->font());
}

TfrmTextFile::~TfrmTextFile() = default;

void TfrmTextFile::SetCanSave(bool AValue) {
  FCanSave = AValue;
  btSave->setEnabled(AValue);
}

void TfrmTextFile::LoadFile() {
  FLoading = true;
  QString text;
  QFile f(FFilename);
  // A file that cannot be opened loads as empty text rather than failing.
  if (f.open(QIODevice::ReadOnly)) {
    QByteArray data = f.readAll();
    // A UTF-8 byte order mark is stripped so it does not show as a character in the first line.
    if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    text = TextFileLines(QString::fromUtf8(data)).join(QLatin1Char('\n'));
  }
  memFile->setPlainText(text);
  FLoading = false;
  SetCanSave(false);
}

bool TfrmTextFile::Execute(const QString &AFilename) {
  FFilename = AFilename;
  LoadFile();
  return exec() == QDialog::Accepted;
}

void TfrmTextFile::ApplyStyle(bool ADark, const QFont &AFont) {
  TKxHighlightOptions *o = memFile->HighlightOptions();
  // Each colour has a dark and a light variant, except the digit colour, which is the same in both
  // themes.
  o->SetColorKeyWord(QColor::fromRgba(ADark ? 0xFF1E90FF : 0xFF4169E1));
  o->SetColorComment(QColor::fromRgba(ADark ? 0xFF228B22 : 0xFF008000));
  o->SetColorDigits(QColor::fromRgba(0xFF008080));
  memFile->SetCurrLineColor(QColor::fromRgba(ADark ? 0xFF808080 : 0xFFD3D3D3));
  QPalette pal = memFile->palette();
  pal.setColor(QPalette::Text, QColor::fromRgba(ADark ? 0xFFF8F8FF : 0xFF000000));
  memFile->setPalette(pal);
  // The rules are replaced, never appended: a theme change must not pile up copies.
  TSpecialHL header;
  // The non-greedy pattern matches each bracketed span separately, so "[a] x [b]" gets two bold
  // spans, not one.
  header.RegEx = QStringLiteral("\\[.*?\\]");
  header.TextColor = QColor::fromRgba(0xFFE33758);
  header.TextStyle = tsBold;
  TSpecialHL equals;
  equals.RegEx = QStringLiteral("=");
  // The equals sign is drawn in the keyword colour chosen just above for this theme.
  equals.TextColor = o->ColorKeyWord();
  memFile->SetSpecialHL({header, equals});
  memFile->setFont(AFont);
}

bool TfrmTextFile::SaveTextFile() {
  // A save guard that returns false cancels the save silently and leaves the changes unsaved.
  if (FSaveGuard && !FSaveGuard()) return false;
  QString error;
  if (!SaveFileAtomically(FFilename, TextFileContents(TextFileLines(memFile->toPlainText())), &error)) {
    ShowMessageDlg(QStringLiteral("Could not save \"%1\": %2").arg(HtmlEscape(FFilename), HtmlEscape(error)),
                   TKxMsgDlgType::Error);
    return false;
  }
  SetCanSave(false);
  return true;
}

void TfrmTextFile::btSaveClick() {
  // The dialog closes as accepted only after a successful save; on failure it stays open with the
  // edits.
  if (SaveTextFile()) QDialog::done(QDialog::Accepted);
}

void TfrmTextFile::done(int r) {
  // Every non-accepting close arrives here, whether from Cancel, Escape or the window's close
  // button, so each one is checked for unsaved edits.
  if (r != QDialog::Accepted && FCanSave) {
    const int answer = ShowMessageDlg(
        QStringLiteral("Do you want to save changes to \"%1\"?").arg(HtmlEscape(FFilename)),
        TKxMsgDlgType::Confirmation, TKxMsgDlgButtonSet::btsYesNoCancel);
    if (answer == mrYes) {
      // A failed save keeps the dialog open, and the error has already been shown.
      if (!SaveTextFile()) return;
      QDialog::done(QDialog::Accepted);
      return;
    }
    // Cancel in the question, or any other answer, keeps the dialog open.
    if (answer != mrNo) return;
  }
  QDialog::done(r);
}

void TfrmTextFile::showEvent(QShowEvent *AEvent) {
  setWindowTitle(FFilename);
  // The theme may have changed since the last showing.
  ApplyStyle(AppThemeIsDark(), memFile->font());
  // Each showing starts unmodified, since LoadFile has just filled the editor.
  SetCanSave(false);
  // The dialog is centred on its parent's top-level window before the base show.
  if (parentWidget()) move(parentWidget()->window()->geometry().center() - rect().center());
  QDialog::showEvent(AEvent);
  memFile->setFocus();
}

}  // namespace qrv
