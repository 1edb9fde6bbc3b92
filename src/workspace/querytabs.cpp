#include "workspace/querytabs.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QFileInfo>
#include <QTabWidget>

#include "core/actioncontext.h"
#include "core/apppaths.h"
#include "core/filedialogs.h"
#include "core/flowlayout.h"
#include "core/settings.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"
#include "util/inifile.h"
#include "workspace/queryfile.h"
#include "workspace/shutdown.h"
#include "workspace/singleinstance.h"
#include "workspace/sqlframe.h"

namespace qrv {

TQueryTabs::TQueryTabs(TfrmQRV &AWindow, const dal::ConnectionManager *AManager)
    : QObject(&AWindow), FWindow(AWindow), FManager(AManager), FDir(SettingsDir()) {
  setObjectName(QStringLiteral("QueryTabs"));
  AskSaveChanges = [](const QString &AName) {
    return ShowMessageDlg(QStringLiteral("Do you want to save changes to \"%1\"?").arg(AName.toHtmlEscaped()),
                          TKxMsgDlgType::Confirmation, TKxMsgDlgButtonSet::btsYesNoCancel, mrYes);
  };
  AskSaveFileName = [this](const QString &AProposed) { return ExecSaveDialog(&FWindow, AProposed); };
  FWindow.SetServices(this);
  TActionList *al = FWindow.AL();
  al->SetExecute(al->acNewQuery, [this] {
    if (!FTabCreating) NewQuery();
  });
  al->SetExecute(al->acOpenFile, [this] { OpenMultipleFiles(ExecOpenDialog(&FWindow)); });
  al->SetExecute(al->acSaveFile, [this] {
    TfraSQLFrame *f = CurrentFrame();
    if (!f) return;
    const TQueryDocument doc = FDocs.value(f);
    if (doc.UserDefined) {
      SaveFile(f);
      return;
    }
    const QString name = AskSaveFileName(QFileInfo(doc.FileName).completeBaseName());
    if (!name.isEmpty()) SaveFile(f, name);
  });
  al->SetExecute(al->acSaveFileAs, [this] {
    TfraSQLFrame *f = CurrentFrame();
    if (!f) return;
    const QString name = AskSaveFileName(QFileInfo(FDocs.value(f).FileName).completeBaseName());
    if (!name.isEmpty()) SaveFile(f, name);
  });
  al->SetExecute(al->acCloseCurrFrame, [this] { CloseTab(CurrentFrame(), false); });
  al->SetExecute(al->acCloseAllTabs, [this] { CloseAllTabs(false); });
  al->SetExecute(al->acCloseAllButThis, [this] {
    TfraSQLFrame *keep = CurrentFrame();
    for (TfraSQLFrame *f : Frames())
      if (f != keep && !CloseTab(f, false)) break;
  });
  al->SetUpdate(al->acCloseAllButThis, [this] { return CurrentFrame() && FWindow.PageControl()->count() > 1; });
  al->SetRule(TActionRule::CurrentTab, [this] { return CurrentFrame() != nullptr; });
  al->SetUpdate(al->acSaveFile, [this] { return CurrentFrame() && FDocs.value(CurrentFrame()).Modified; });
  al->SetExecute(al->acNextTab, [this] {
    QTabWidget *tc = FWindow.PageControl();
    if (tc->count() > 0) tc->setCurrentIndex((tc->currentIndex() + 1) % tc->count());
  });
  connect(&FWindow, &TfrmQRV::saveAutomaticFilesRequested, this, &TQueryTabs::SaveAutomaticFiles);
  connect(&FWindow, &TfrmQRV::openFileInNewTabRequested, this, [this](const QString &f) { OpenFile(f); });
  connect(&FWindow, &TfrmQRV::openRecentFileRequested, this, [this](const QString &f) { OpenFile(f); });
  AcceptFileDrops(FWindow.PageControl());
  if (FWindow.TabRow() && FWindow.TabRow()->parentWidget()) AcceptFileDrops(FWindow.TabRow()->parentWidget());
  // Leaving a tab writes its automatic file, so a crash loses at most the tab in use.
  connect(FWindow.PageControl(), &QTabWidget::currentChanged, this, [this](int) { SaveAutomaticFiles(); });
}

// A child of the window: it goes with the window, which asks nothing of it any more by then.
TQueryTabs::~TQueryTabs() = default;

bool TQueryTabs::IsAutomatic(const TQueryDocument &ADoc) const {
  return !ADoc.UserDefined && IsInDirectory(ADoc.FileName, FDir) &&
         IsAutomaticQueryFileName(QFileInfo(ADoc.FileName).fileName());
}

void TQueryTabs::AcceptFileDrops(QWidget *AWidget) {
  AWidget->setAcceptDrops(true);
  AWidget->installEventFilter(this);
}

static QStringList DroppedFiles(const QMimeData *AData) {
  QStringList r;
  if (!AData || !AData->hasUrls()) return r;
  for (const QUrl &u : AData->urls())
    if (u.isLocalFile()) r.append(u.toLocalFile());
  return r;
}

bool TQueryTabs::eventFilter(QObject *AWatched, QEvent *AEvent) {
  switch (AEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto *e = static_cast<QDragMoveEvent *>(AEvent);
      if (DroppedFiles(e->mimeData()).isEmpty()) break;
      e->setDropAction(Qt::CopyAction);
      e->accept();
      return true;
    }
    case QEvent::Drop: {
      auto *e = static_cast<QDropEvent *>(AEvent);
      const QStringList files = DroppedFiles(e->mimeData());
      if (files.isEmpty()) break;
      e->setDropAction(Qt::CopyAction);
      e->accept();
      OpenMultipleFiles(files);
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(AWatched, AEvent);
}

void TQueryTabs::OpenMultipleFiles(const QStringList &AFileNames) {
  for (const QString &f : AFileNames)
    if (!FindFile(f) || AFileNames.size() == 1) OpenFile(f);
}

TfraSQLFrame *TQueryTabs::CreateTab(const QString &ADatabase, const QString &ACaption) {
  QTabWidget *tc = FWindow.PageControl();
  auto *frame = new TfraSQLFrame(FManager, FWindow.Settings(), tc);
  connect(frame, &TfraSQLFrame::toolTipRequested, &FWindow, &TfrmQRV::ShowStatusBarToolTip);
  connect(frame->MemoCode(), &QPlainTextEdit::textChanged, this, [this, frame] {
    if (!FTabCreating && FDocs.contains(frame)) FDocs[frame].Modified = true;
  });
  AcceptFileDrops(frame->MemoCode());
  AcceptFileDrops(frame->MemoCode()->viewport());
  FFrames.append(frame);
  FDocs.insert(frame, TQueryDocument());
  const QString db = ADatabase.isEmpty() ? FWindow.DefaultDB() : ADatabase;
  tc->addTab(frame, ACaption);
  tc->setCurrentWidget(frame);
  frame->SetDatabase(db);
  frame->MemoCode()->setFocus();
  return frame;
}

void TQueryTabs::SetCaption(TfraSQLFrame *AFrame, const QString &ACaption) {
  QTabWidget *tc = FWindow.PageControl();
  const int i = tc->indexOf(AFrame);
  if (i < 0) return;
  tc->setTabText(i, ACaption);
  const TQueryDocument doc = FDocs.value(AFrame);
  tc->setTabToolTip(i, doc.UserDefined ? doc.FileName : QString());
}

TfraSQLFrame *TQueryTabs::NewQuery(const QString &ADatabase) {
  // The number is past every automatic file already in the folder: a new tab never takes over the
  // file of another tab or of an earlier run.
  FTabCounter = NextFreeQueryNumber(FDir, FTabCounter);
  FTabCreating = true;
  TfraSQLFrame *frame = CreateTab(ADatabase, QStringLiteral("Query%1").arg(FTabCounter));
  TQueryDocument &doc = FDocs[frame];
  doc.FileName = AutomaticQueryFilePath(FDir, FTabCounter);
  FTabCreating = false;
  return frame;
}

TfraSQLFrame *TQueryTabs::OpenScript(const QString &ADatabase, const QString &ASQLText) {
  TfraSQLFrame *f = NewQuery(ADatabase);
  QString text = ASQLText;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  f->MemoCode()->setPlainText(text);
  return f;
}

TfraSQLFrame *TQueryTabs::OpenConnectionJob(const QString &ADatabase, const TConnectionJob &AJob) {
  TfraSQLFrame *f = NewQuery(ADatabase);
  f->ExecuteConnectionJob(AJob);
  return f;
}

TfraSQLFrame *TQueryTabs::FindFile(const QString &AFileName) const {
  const QString path = QFileInfo(AFileName).absoluteFilePath();
  for (auto it = FDocs.cbegin(); it != FDocs.cend(); ++it)
    if (it.value().FileName.compare(path, Qt::CaseInsensitive) == 0) return it.key();
  return nullptr;
}

TfraSQLFrame *TQueryTabs::OpenFile(const QString &AFileName, const QString &ADatabase) {
  const QString path = QFileInfo(AFileName).absoluteFilePath();
  if (TfraSQLFrame *open = FindFile(path)) {
    FWindow.PageControl()->setCurrentWidget(open);
    return open;
  }
  TQueryFileText content;
  if (!ReadQueryFile(path, content)) return nullptr;
  const QString name = QFileInfo(path).fileName();
  int number = 0;
  const bool automatic = IsInDirectory(path, FDir) && IsAutomaticQueryFileName(name, &number);
  if (automatic) FTabCounter = std::max(FTabCounter, number);
  FTabCreating = true;
  TfraSQLFrame *frame = CreateTab(ADatabase, automatic ? QFileInfo(path).completeBaseName() : name);
  TQueryDocument &doc = FDocs[frame];
  doc.FileName = path;
  doc.UserDefined = !automatic;
  doc.LineBreak = content.LineBreak;
  frame->MemoCode()->setPlainText(content.Text);
  SetCaption(frame, automatic ? QFileInfo(path).completeBaseName() : name);
  FTabCreating = false;
  return frame;
}

void TQueryTabs::SaveForShutdown() {
  SaveAutomaticFiles();
  for (auto it = FDocs.begin(); it != FDocs.end(); ++it) {
    if (!it.key() || !it.value().Modified || IsAutomatic(it.value())) continue;
    const QString copy = NextFreeRecoveryFile(FDir);
    if (WriteQueryFile(copy, it.key()->MemoCode()->toPlainText(), it.value().LineBreak)) it.value().Modified = false;
  }
  FShutDown = true;
}

void TQueryTabs::RecordOpenedFiles() {
  for (TfraSQLFrame *f : Frames()) RecordOpenedFile(f);
}

void TQueryTabs::RestoreTabs() {
  if (IniFile *ini = FWindow.SettingsIni()) {
    const QString section = QString::fromLatin1(kOpenedFilesSection);
    for (const QString &key : ini->sectionKeys(section)) {
      QString file = ini->readString(section, key);
      if (file.isEmpty()) file = key;
      if (QFileInfo(file).isFile()) OpenFile(file);
    }
  }
  for (const QString &file : AutomaticQueryFiles(FDir)) OpenFile(file);
  // Unsaved edits of user files kept by a shutdown come back as new tabs; the copy goes once its text
  // is safe in the tab's automatic file.
  for (const QString &copy : RecoveryFiles(FDir)) {
    TQueryFileText content;
    if (!ReadQueryFile(copy, content)) continue;
    TfraSQLFrame *f = NewQuery();
    f->MemoCode()->setPlainText(content.Text);
    FDocs[f].LineBreak = content.LineBreak;
    if (WriteQueryFile(FDocs[f].FileName, content.Text, content.LineBreak)) QFile::remove(copy);
  }
}

bool TQueryTabs::SaveFile(TfraSQLFrame *AFrame, const QString &AFileName) {
  if (!AFrame || !FDocs.contains(AFrame)) return false;
  TQueryDocument doc = FDocs.value(AFrame);
  const QString target = AFileName.isEmpty() ? doc.FileName : QFileInfo(AFileName).absoluteFilePath();
  if (!WriteQueryFile(target, AFrame->MemoCode()->toPlainText(), doc.LineBreak)) return false;
  // Only now that the text is safe elsewhere may the automatic file go.
  if (target.compare(doc.FileName, Qt::CaseInsensitive) != 0 && IsAutomatic(doc)) QFile::remove(doc.FileName);
  doc.FileName = target;
  doc.UserDefined = !(IsInDirectory(target, FDir) && IsAutomaticQueryFileName(QFileInfo(target).fileName()));
  doc.Modified = false;
  FDocs[AFrame] = doc;
  SetCaption(AFrame, doc.UserDefined ? QFileInfo(target).fileName() : QFileInfo(target).completeBaseName());
  return true;
}

void TQueryTabs::SaveAutomaticFiles() {
  for (auto it = FDocs.begin(); it != FDocs.end(); ++it) {
    if (!IsAutomatic(it.value()) || !it.key()) continue;
    const QString text = it.key()->MemoCode()->toPlainText();
    if (text.trimmed().isEmpty())
      QFile::remove(it.value().FileName);  // an emptied tab must not bring its old text back
    else if (it.value().Modified || !QFileInfo::exists(it.value().FileName))
      WriteQueryFile(it.value().FileName, text, it.value().LineBreak);
  }
}

int TQueryTabs::CloseFrame(TfraSQLFrame *AFrame, bool AClosingApp) {
  const TQueryDocument doc = FDocs.value(AFrame);
  const bool automatic = IsAutomatic(doc);
  const QString text = AFrame->MemoCode()->toPlainText();
  const bool hasText = !text.trimmed().isEmpty();
  if (AClosingApp) {
    if (doc.Modified && !automatic && !FShutDown) {
      const int r = AskSaveChanges(doc.FileName);
      if (r == mrCancel || r == mrNone) return 255;
      if (r == mrYes && !SaveFile(AFrame)) return 255;
    } else if (automatic) {
      if (!hasText)
        QFile::remove(doc.FileName);
      else if ((doc.Modified || !QFileInfo::exists(doc.FileName)) &&
               !WriteQueryFile(doc.FileName, text, doc.LineBreak))
        return 255;  // its text could not be kept: the window stays open
    }
    return 0;
  }
  if (doc.Modified || (automatic && hasText)) {
    const int r = AskSaveChanges(automatic ? QFileInfo(doc.FileName).fileName() : doc.FileName);
    if (r == mrCancel || r == mrNone) return 255;
    if (r == mrYes) {
      if (automatic) {
        const QString name = AskSaveFileName(QFileInfo(doc.FileName).completeBaseName());
        if (name.isEmpty() || !SaveFile(AFrame, name)) return 255;
      } else if (!SaveFile(AFrame)) {
        return 255;
      }
    } else if (automatic) {
      QFile::remove(doc.FileName);
    }
  } else if (automatic) {
    QFile::remove(doc.FileName);  // empty: nothing to keep
  }
  const TQueryDocument now = FDocs.value(AFrame);
  if (now.UserDefined) FWindow.AddRecentFile(now.FileName);
  return 0;
}

TfraSQLFrame *TQueryTabs::CurrentFrame() const {
  return qobject_cast<TfraSQLFrame *>(FWindow.PageControl()->currentWidget());
}

QList<TfraSQLFrame *> TQueryTabs::Frames() const {
  QList<TfraSQLFrame *> r;
  for (const QPointer<TfraSQLFrame> &f : FFrames)
    if (f) r.append(f);
  return r;
}

void TQueryTabs::RecordOpenedFile(TfraSQLFrame *AFrame) {
  IniFile *ini = FWindow.SettingsIni();
  if (!ini || AFrame->MemoCode()->toPlainText().trimmed().isEmpty()) return;
  const QString section = QString::fromLatin1(kOpenedFilesSection);
  ini->writeString(section, QString::number(ini->sectionKeys(section).size() + 1), FDocs.value(AFrame).FileName);
}

void TQueryTabs::RemoveTab(TfraSQLFrame *AFrame) {
  AFrame->StopSQL();
  FFrames.removeAll(AFrame);
  FDocs.remove(AFrame);
  QTabWidget *tc = FWindow.PageControl();
  const int i = tc->indexOf(AFrame);
  if (i >= 0) tc->removeTab(i);
  delete AFrame;
}

bool TQueryTabs::CloseTab(TfraSQLFrame *AFrame, bool AClosingApp) {
  if (!AFrame || !AFrame->CanClose()) return false;
  if (CloseFrame(AFrame, AClosingApp) == 255) return false;
  if (AClosingApp) RecordOpenedFile(AFrame);
  RemoveTab(AFrame);
  return true;
}

bool TQueryTabs::CloseAllTabs(bool closingApp) {
  QTabWidget *tc = FWindow.PageControl();
  QList<TfraSQLFrame *> order;
  for (int i = 0; i < tc->count(); ++i)
    if (auto *f = qobject_cast<TfraSQLFrame *>(tc->widget(i))) order.append(f);
  if (!closingApp) {
    for (TfraSQLFrame *f : order)
      if (!CloseTab(f, false)) return false;
    return true;
  }
  // Closing the window: every tab answers its questions first and only then are the tabs removed, so a
  // Cancel at any tab leaves all of them open, each still listed for the next start.
  bool all = true;
  for (TfraSQLFrame *f : order)
    if (!f->CanClose() || CloseFrame(f, true) == 255) {
      all = false;
      break;
    }
  for (TfraSQLFrame *f : order) RecordOpenedFile(f);
  if (!all) return false;
  for (TfraSQLFrame *f : order) RemoveTab(f);
  return true;
}

int TQueryTabs::ResultPanelHeight() const {
  TfraSQLFrame *f = CurrentFrame();
  return f && f->MemoCode()->isVisible() ? f->RSPanelHeight() : 0;
}

TQueryTabs *AttachQueryTabs(TfrmQRV &AWindow, const dal::ConnectionManager *AManager) {
  auto *tabs = new TQueryTabs(AWindow, AManager);
  tabs->RestoreTabs();
  InstallShutdownHandlers(AWindow, *tabs);
  // Later starts on the same settings directory hand their files to this window.
  auto *instance = new TInstanceServer(tabs->FilesDir(), tabs);
  QObject::connect(instance, &TInstanceServer::filesReceived, tabs, [tabs, &AWindow](const QStringList &AFiles) {
    tabs->OpenMultipleFiles(AFiles);
    AWindow.raise();
    AWindow.activateWindow();
  });
  return tabs;
}

}  // namespace qrv
