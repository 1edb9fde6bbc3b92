#include "workspace/querytabs.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QFileInfo>
#include <QTabWidget>

#include <QMenu>

#include "core/actioncontext.h"
#include "core/apppaths.h"
#include "core/filedialogs.h"
#include "core/flowlayout.h"
#include "core/settings.h"
#include "core/splash.h"
#include "dal/applyupdates.h"
#include "dal/drivertable.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"
#include "util/inifile.h"
#include "workspace/queryfile.h"
#include "workspace/queryfileload.h"
#include "editor/sqlchangetracker.h"
#include "workspace/shutdown.h"
#include "workspace/singleinstance.h"
#include "tree/treecontroller.h"
#include "tree/treeline.h"
#include "tree/treestore.h"
#include "workspace/sqlframe.h"
#include "grid/gridframe.h"
#include "grid/localquery.h"
#include "workspace/sqltab.h"
#include "workspace/tabrow.h"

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
  FTabRow = new TTabRow(FWindow.TabRow(), this);
  connect(FTabRow, &TTabRow::activateRequested, this, [this](QWidget *APage) { FWindow.PageControl()->setCurrentWidget(APage); });
  connect(FTabRow, &TTabRow::closeRequested, this,
          [this](QWidget *APage) { CloseTab(qobject_cast<TfraSQLFrame *>(APage), false); });
  TActionList *al = FWindow.AL();
  al->SetExecute(al->acNewQuery, [this] {
    if (!FTabCreating) NewQuery();
  });
  al->SetExecute(al->acOpenFile, [this] { OpenMultipleFiles(ExecOpenDialog(&FWindow)); });
  al->SetExecute(al->acSaveFile, [this] {
    TfraSQLFrame *f = CurrentFrame();
    if (!f) return;
    const TQueryDocument doc = FDocs.value(f);
    if (doc.Loading) return;
    if (doc.UserDefined) {
      SaveFile(f);
      return;
    }
    const QString name = AskSaveFileName(ProposedName(f));
    if (!name.isEmpty()) SaveFile(f, name);
  });
  al->SetExecute(al->acSaveFileAs, [this] {
    TfraSQLFrame *f = CurrentFrame();
    if (!f || FDocs.value(f).Loading) return;
    const QString name = AskSaveFileName(ProposedName(f));
    if (!name.isEmpty()) SaveFile(f, name);
  });
  al->SetExecute(al->acCloseCurrFrame, [this] { CloseTab(CurrentFrame(), false); });
  al->SetExecute(al->acCloseAllTabs, [this] { CloseAllTabs(false); });
  al->SetExecute(al->acCloseAllButThis, [this] {
    TfraSQLFrame *keep = CurrentFrame();
    for (TfraSQLFrame *f : FramesInRowOrder())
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
  // The editors follow the theme and the SQL font of the options.
  connect(&FWindow, &TfrmQRV::themeApplied, this, [this] {
    const AppSettings &s = FWindow.Settings();
    for (TfraSQLFrame *f : Frames()) f->ApplyEditorLook(s.darkTheme, s.sqlFontFamily, s.sqlFontSize);
  });
  // Ctrl+Space (or the key the command is given) opens the table list in the current tab's editor.
  al->SetExecute(al->acShowTablesCompletionList, [this] {
    if (TfraSQLFrame *f = CurrentFrame()) f->ShowTablesCompletionList();
  });
  // The editors follow the theme and the SQL font of the options.
  connect(&FWindow, &TfrmQRV::themeApplied, this, [this] {
    const AppSettings &s = FWindow.Settings();
    for (TfraSQLFrame *f : Frames()) f->ApplyEditorLook(s.darkTheme, s.sqlFontFamily, s.sqlFontSize);
  });
  // Ctrl+Space (or the key the command is given) opens the table list in the current tab's editor.
  al->SetExecute(al->acShowTablesCompletionList, [this] {
    if (TfraSQLFrame *f = CurrentFrame()) f->ShowTablesCompletionList();
  });
  // Leaving a tab writes its automatic file, so a crash loses at most the tab in use.
  connect(FWindow.PageControl(), &QTabWidget::currentChanged, this, [this](int) {
    SaveAutomaticFiles();
    FTabRow->SetCurrent(FWindow.PageControl()->currentWidget());
    // The tab shown follows the tree's databases (a tab whose database left the tree disconnects).
    if (TfraSQLFrame *f = CurrentFrame(); f && FWindow.ActualDBListBuilt()) f->UpdateDBList(FWindow.ActualDBList());
  });
  connect(&FWindow, &TfrmQRV::actualDBListChanged, this, [this] {
    if (TfraSQLFrame *f = CurrentFrame()) f->UpdateDBList(FWindow.ActualDBList());
  });
}

// A child of the window: it goes with the window, which asks nothing of it any more by then. Loads still
// running stop after their current step; the pool waits for them, and what they post is dropped with
// this object.
TQueryTabs::~TQueryTabs() {
  for (const auto &cancel : std::as_const(FLoads)) cancel->store(true);
  FLoadPool.waitForDone();
}

QString TQueryTabs::ProposedName(TfraSQLFrame *AFrame) const {
  const TQueryDocument doc = FDocs.value(AFrame);
  if (doc.FileName.isEmpty()) {
    const TfraSQLTab *h = Header(AFrame);
    return h ? h->Caption() : QString();
  }
  return QFileInfo(doc.FileName).completeBaseName();
}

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

TfraSQLFrame *TQueryTabs::CreateTab(const QString &ADatabase, const QString &ACaption, bool ADoConnect) {
  QTabWidget *tc = FWindow.PageControl();
  auto *frame = new TfraSQLFrame(FManager, FWindow.Settings(), tc);
  const int tag = ++FTagCounter;
  frame->setObjectName(QStringLiteral("fraSQLFrame%1").arg(tag));
  connect(frame, &TfraSQLFrame::toolTipRequested, &FWindow, &TfrmQRV::ShowStatusBarToolTip);
  connect(frame, &TfraSQLFrame::intQueryRequested, this, [this](TfraGridFrame *g) { OpenLocalQuery(g); });
  // The copy settings of a result frame's Selection panel are the program's: every tab takes them and
  // the settings keep them for the next start.
  connect(frame, &TfraSQLFrame::copyOptionsChanged, this, [this](bool AWithHeaders, bool AWithRowNum) {
    FWindow.Settings().gridCopyWithHeaders = AWithHeaders;
    FWindow.Settings().gridCopyWithRowNum = AWithRowNum;
    for (TfraSQLFrame *f : Frames()) f->SetCopyOptions(AWithHeaders, AWithRowNum);
  });
  // Save chosen at the close of the tab runs on its worker: the tab goes when the changes are stored.
  connect(
      frame, &TfraSQLFrame::closeAfterSaveRequested, this,
      [this, f = QPointer<TfraSQLFrame>(frame)] {
        if (!f) return;
        if (FCloseWindowWhenSaved) {
          FCloseWindowWhenSaved = false;
          FWindow.close();  // asks the other tabs again, then closes
        } else {
          CloseTab(f, false);
        }
      },
      Qt::QueuedConnection);
  connect(frame->MemoCode(), &QPlainTextEdit::textChanged, this, [this, frame] {
    if (!FTabCreating && FDocs.contains(frame)) SetModified(frame, true);
  });
  TfraSQLTab *header = FTabRow->AddTab(frame, tag, ACaption);
  TActionList *al = FWindow.AL();
  QMenu *pm = header->Menu();
  pm->addAction(al->acSaveFile);
  pm->addAction(al->acSaveFileAs);
  pm->addSeparator();
  pm->addAction(al->acCloseCurrFrame);
  pm->addAction(al->acCloseAllTabs);
  pm->addAction(al->acCloseAllButThis);
  pm->addSeparator();
  pm->addAction(al->acDisconnectAll);
  // The window's command opens the completion list: the editor keeps no key of its own for it.
  frame->SetCompletionShortcut(QKeySequence());
  connect(frame, &TfraSQLFrame::completionListSizeChanged, this, [this](const QSize &ASize) {
    FWindow.Settings().completionListWidth = ASize.width();
    FWindow.Settings().completionListHeight = ASize.height();
  });
  // The window's command opens the completion list: the editor keeps no key of its own for it.
  frame->SetCompletionShortcut(QKeySequence());
  connect(frame, &TfraSQLFrame::completionListSizeChanged, this, [this](const QSize &ASize) {
    FWindow.Settings().completionListWidth = ASize.width();
    FWindow.Settings().completionListHeight = ASize.height();
  });
  AcceptFileDrops(frame->MemoCode());
  AcceptFileDrops(frame->MemoCode()->viewport());
  FFrames.append(frame);
  FDocs.insert(frame, TQueryDocument());
  const QString db = ADatabase.isEmpty() ? FWindow.DefaultDB() : ADatabase;
  tc->addTab(frame, ACaption);
  tc->setCurrentWidget(frame);
  FTabRow->SetCurrent(tc->currentWidget());
  frame->SetDBList(FWindow.ActualDBList());
  frame->SetDatabase(db, ADoConnect, true);
  frame->MemoCode()->setFocus();
  return frame;
}

void TQueryTabs::SetModified(TfraSQLFrame *AFrame, bool AValue) {
  if (!FDocs.contains(AFrame)) return;
  FDocs[AFrame].Modified = AValue;
  if (TfraSQLTab *h = Header(AFrame)) h->SetCanSave(AValue);
}

// A user file the system will not let us write opens read-only: padlock on the header, editor read-only.
void TQueryTabs::UpdateReadOnly(TfraSQLFrame *AFrame) {
  const TQueryDocument doc = FDocs.value(AFrame);
  const QFileInfo fi(doc.FileName);
  // The file's own read-only mark (no write permission for anyone) counts even where the user could
  // write it anyway (the superuser).
  constexpr QFile::Permissions kWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
  const bool readOnly = doc.UserDefined && fi.exists() && (!fi.isWritable() || !(fi.permissions() & kWrite));
  if (TfraSQLTab *h = Header(AFrame)) h->SetIsReadOnly(readOnly);
  AFrame->MemoCode()->setReadOnly(readOnly);
}

TfraSQLTab *TQueryTabs::Header(const TfraSQLFrame *AFrame) const { return FTabRow->TabOf(AFrame); }

void TQueryTabs::SetCaption(TfraSQLFrame *AFrame, const QString &ACaption) {
  QTabWidget *tc = FWindow.PageControl();
  const int i = tc->indexOf(AFrame);
  if (i < 0) return;
  tc->setTabText(i, ACaption);
  const TQueryDocument doc = FDocs.value(AFrame);
  tc->setTabToolTip(i, doc.UserDefined ? doc.FileName : QString());
  if (TfraSQLTab *h = Header(AFrame)) {
    h->SetCaption(ACaption);
    h->SetHint(doc.UserDefined ? doc.FileName : QString());
    FTabRow->Adjust();
  }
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

TfraSQLFrame *TQueryTabs::OpenTable(const TTreeItem &AItem) {
  if (AItem.FullName.isEmpty() || AItem.Name.isEmpty()) return nullptr;
  const QString database = CutIdToLevel(AItem.FullName, 2);
  FTabCounter = NextFreeQueryNumber(FDir, FTabCounter);
  FTabCreating = true;
  TfraSQLFrame *frame = CreateTab(database, AItem.Name);
  // The tab keeps an automatic file of its own number: a file named after the table could take the
  // place of another file of the settings folder (a catalog query "db<driver>.sql", for one).
  FDocs[frame].FileName = AutomaticQueryFilePath(FDir, FTabCounter);
  if (!AItem.Schema.isEmpty()) {
    const QString schema = AItem.Schema == QLatin1String("NO_SCHEMA") ? QString() : AItem.Schema;
    const QString table = dal::QuoteTableName(AItem.BaseDriverID, schema, AItem.Name);
    frame->MemoCode()->setPlainText(
        QStringLiteral("-- Change or remove the limitation clause according to your preference:\n") +
        BuildFirstRowsSelect(AItem.BaseDriverID, table, 1000));
  }
  FTabCreating = false;
  if (!AItem.Schema.isEmpty()) frame->ExecuteSQL();
  FWindow.PageControl()->setCurrentWidget(frame);
  return frame;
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
  const QFileInfo info(path);
  if (!info.exists()) return nullptr;
  const bool background = !info.isFile() || info.size() >= kBackgroundLoadSize;
  TQueryFileText content;
  if (!background && !ReadQueryFile(path, content)) return nullptr;
  const QString name = QFileInfo(path).fileName();
  int number = 0;
  const bool automatic = IsInDirectory(path, FDir) && IsAutomaticQueryFileName(name, &number);
  if (automatic) FTabCounter = std::max(FTabCounter, number);
  FTabCreating = true;
  const bool connect = !FRestoring || FWindow.Settings().restoreConnsOnStart;
  TfraSQLFrame *frame = CreateTab(ADatabase, automatic ? QFileInfo(path).completeBaseName() : name, connect);
  TQueryDocument &doc = FDocs[frame];
  doc.FileName = path;
  doc.UserDefined = !automatic;
  doc.LineBreak = content.LineBreak;
  doc.Loading = background;
  if (!background) frame->MemoCode()->setPlainText(content.Text);
  SetCaption(frame, automatic ? QFileInfo(path).completeBaseName() : name);
  UpdateReadOnly(frame);
  FTabCreating = false;
  if (background) StartLoad(frame, path);
  return frame;
}

void TQueryTabs::StartLoad(TfraSQLFrame *AFrame, const QString &AFileName) {
  TKxMemo *memo = AFrame->MemoCode();
  memo->setReadOnly(true);
  memo->setPlaceholderText(QStringLiteral("Loading \"%1\"...").arg(QFileInfo(AFileName).fileName()));
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  FLoads.insert(AFrame, cancel);
  const TKxDocumentLook look = memo->DocumentLook();
  QThread *windowThread = thread();
  const QPointer<TfraSQLFrame> frame(AFrame);
  // The pool ends with this object and waits for its work, so the work may post to it.
  FLoadPool.start([this, AFileName, look, cancel, windowThread, frame] {
    auto loaded = std::make_shared<TLoadedQueryFile>(LoadQueryFile(AFileName, look, cancel.get()));
    if (loaded->Document) loaded->Document->moveToThread(windowThread);
    QMetaObject::invokeMethod(
        this,
        [this, loaded, cancel, frame] {
          // A tab closed meanwhile dropped its load; its document goes with the posted call.
          if (!cancel->load() && frame) AdoptLoadedFile(frame, *loaded);
        },
        Qt::QueuedConnection);
  });
}

void TQueryTabs::CancelLoad(TfraSQLFrame *AFrame) {
  if (const auto cancel = FLoads.take(AFrame)) cancel->store(true);
}

void TQueryTabs::AdoptLoadedFile(TfraSQLFrame *AFrame, TLoadedQueryFile &ALoaded) {
  FLoads.remove(AFrame);
  if (!FDocs.contains(AFrame) || !FDocs[AFrame].Loading) return;
  TKxMemo *memo = AFrame->MemoCode();
  memo->setPlaceholderText(QString());
  if (!ALoaded.Ok || !ALoaded.Document) {
    const QString file = FDocs[AFrame].FileName;
    FDocs[AFrame].Loading = false;
    emit fileLoaded(AFrame, false);
    RemoveTab(AFrame);
    ShowMessageDlg(QStringLiteral("Cannot read \"%1\": %2").arg(file, ALoaded.Error).toHtmlEscaped(), TKxMsgDlgType::Error);
    return;
  }
  // Taking the text over is no change of the user's.
  FTabCreating = true;
  AFrame->ChangeTracker()->SetNextLineHashes(std::move(ALoaded.LineHashes));
  memo->SetDocument(ALoaded.Document.release());
  TQueryDocument &doc = FDocs[AFrame];
  doc.LineBreak = ALoaded.LineBreak;
  doc.Loading = false;
  memo->setReadOnly(false);
  UpdateReadOnly(AFrame);
  FTabCreating = false;
  emit fileLoaded(AFrame, true);
}

void TQueryTabs::SaveForShutdown() {
  SaveAutomaticFiles();
  for (auto it = FDocs.begin(); it != FDocs.end(); ++it) {
    // A local tab's text goes with its data.
    if (!it.key() || !it.value().Modified || IsAutomatic(it.value()) || it.value().InMemory) continue;
    const QString copy = NextFreeRecoveryFile(FDir);
    if (WriteQueryFile(copy, it.key()->MemoCode()->toPlainText(), it.value().LineBreak)) {
      it.value().Modified = false;
      if (TfraSQLTab *h = Header(it.key())) h->SetCanSave(false);
    }
  }
  FShutDown = true;
}

void TQueryTabs::RecordOpenedFiles() {
  for (TfraSQLFrame *f : FramesInRowOrder()) RecordOpenedFile(f);
}

void TQueryTabs::RestoreTabs() {
  FRestoring = true;
  QStringList keys;
  const QString section = QString::fromLatin1(kOpenedFilesSection);
  IniFile *ini = FWindow.SettingsIni();
  if (ini) keys = ini->sectionKeys(section);
  // The splash advances one step per file considered: the listed files, then the folder's own.
  const int step = 100 / (int(keys.size()) + 1);
  int progress = step;
  auto advance = [&progress, step] {
    if (TfrmLogo *splash = Splash()) {
      splash->SetProgress(progress);
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    progress += step;
  };
  advance();
  for (const QString &key : keys) {
    QString file = ini->readString(section, key);
    if (file.isEmpty()) file = key;
    if (QFileInfo(file).isFile()) OpenFile(file);
    advance();
  }
  for (const QString &file : AutomaticQueryFiles(FDir)) {
    OpenFile(file);
    advance();
  }
  FRestoring = false;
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
  if (doc.Loading) return false;  // its text is not there yet
  const QString target = AFileName.isEmpty() ? doc.FileName : QFileInfo(AFileName).absoluteFilePath();
  if (target.isEmpty() || !WriteQueryFile(target, AFrame->MemoCode()->toPlainText(), doc.LineBreak)) return false;
  // Only now that the text is safe elsewhere may the automatic file go.
  if (target.compare(doc.FileName, Qt::CaseInsensitive) != 0 && IsAutomatic(doc)) QFile::remove(doc.FileName);
  doc.FileName = target;
  doc.UserDefined = !(IsInDirectory(target, FDir) && IsAutomaticQueryFileName(QFileInfo(target).fileName()));
  doc.Modified = false;
  doc.InMemory = false;
  FDocs[AFrame] = doc;
  SetModified(AFrame, false);
  SetCaption(AFrame, doc.UserDefined ? QFileInfo(target).fileName() : QFileInfo(target).completeBaseName());
  UpdateReadOnly(AFrame);
  return true;
}

void TQueryTabs::SaveAutomaticFiles() {
  for (auto it = FDocs.begin(); it != FDocs.end(); ++it) {
    if (!IsAutomatic(it.value()) || !it.key() || it.value().Loading) continue;
    if (it.key()->MemoCode()->IsBlank())
      QFile::remove(it.value().FileName);  // an emptied tab must not bring its old text back
    else if (it.value().Modified || !QFileInfo::exists(it.value().FileName))
      WriteQueryFile(it.value().FileName, it.key()->MemoCode()->toPlainText(), it.value().LineBreak);
  }
}

int TQueryTabs::CloseFrame(TfraSQLFrame *AFrame, bool AClosingApp) {
  const TQueryDocument doc = FDocs.value(AFrame);
  // A tab whose file is still loading holds nothing of the user's: it goes without a question and its
  // file stays as it is (the load ends when the tab is removed).
  if (doc.Loading) return 0;
  const bool automatic = IsAutomatic(doc);
  const bool noFile = doc.FileName.isEmpty();  // a local tab
  const bool hasText = !AFrame->MemoCode()->IsBlank();
  if (AClosingApp) {
    if (doc.Modified && !automatic && !FShutDown) {
      const int r = AskSaveChanges(noFile ? ProposedName(AFrame) : doc.FileName);
      if (r == mrCancel || r == mrNone) return 255;
      if (r == mrYes) {
        const QString name = noFile ? AskSaveFileName(ProposedName(AFrame)) : QString();
        if (noFile && name.isEmpty()) return 255;
        if (!SaveFile(AFrame, name)) return 255;
      }
    } else if (automatic) {
      if (!hasText)
        QFile::remove(doc.FileName);
      else if ((doc.Modified || !QFileInfo::exists(doc.FileName)) &&
               !WriteQueryFile(doc.FileName, AFrame->MemoCode()->toPlainText(), doc.LineBreak))
        return 255;  // its text could not be kept: the window stays open
    }
    return 0;
  }
  if (doc.Modified || (automatic && hasText)) {
    const int r = AskSaveChanges(automatic ? QFileInfo(doc.FileName).fileName() : noFile ? ProposedName(AFrame) : doc.FileName);
    if (r == mrCancel || r == mrNone) return 255;
    if (r == mrYes) {
      if (automatic || noFile) {
        const QString name = AskSaveFileName(ProposedName(AFrame));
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

QList<TfraSQLFrame *> TQueryTabs::FramesInRowOrder() const {
  QList<TfraSQLFrame *> r;
  for (TfraSQLTab *h : FTabRow->Tabs())
    if (auto *f = qobject_cast<TfraSQLFrame *>(h->TabItem())) r.append(f);
  return r;
}

QList<TfraSQLFrame *> TQueryTabs::Frames() const {
  QList<TfraSQLFrame *> r;
  for (const QPointer<TfraSQLFrame> &f : FFrames)
    if (f) r.append(f);
  return r;
}

void TQueryTabs::RecordOpenedFile(TfraSQLFrame *AFrame) {
  IniFile *ini = FWindow.SettingsIni();
  const TQueryDocument doc = FDocs.value(AFrame);
  // A local tab is not listed: its data is gone at the next start. A file still loading has its text.
  if (!ini || doc.FileName.isEmpty() || doc.InMemory || (!doc.Loading && AFrame->MemoCode()->IsBlank())) return;
  const QString section = QString::fromLatin1(kOpenedFilesSection);
  ini->writeString(section, QString::number(ini->sectionKeys(section).size() + 1), doc.FileName);
}

void TQueryTabs::RemoveTab(TfraSQLFrame *AFrame) {
  CancelLoad(AFrame);
  AFrame->StopSQL();
  FFrames.removeAll(AFrame);
  FDocs.remove(AFrame);
  FTabRow->RemoveTab(AFrame);
  QTabWidget *tc = FWindow.PageControl();
  const int i = tc->indexOf(AFrame);
  // Closing a tab other than the current one leaves the current tab as it is.
  if (i >= 0) tc->removeTab(i);
  // The frame's destructor cancels a running statement and waits for its worker, which closes the
  // tab's connection only after its run has ended.
  delete AFrame;
  FTabRow->SetCurrent(tc->currentWidget());
}

bool TQueryTabs::CloseTab(TfraSQLFrame *AFrame, bool AClosingApp) {
  FCloseWindowWhenSaved = false;  // the user went on with something else
  if (!AFrame || !AFrame->CanClose()) return false;
  if (CloseFrame(AFrame, AClosingApp) == 255) return false;
  if (AClosingApp) RecordOpenedFile(AFrame);
  RemoveTab(AFrame);
  return true;
}

bool TQueryTabs::CloseAllTabs(bool closingApp) {
  // In the order of the tab row, so that the next start brings the tabs back in the order the user left.
  const QList<TfraSQLFrame *> order = FramesInRowOrder();
  if (!closingApp) {
    for (TfraSQLFrame *f : order)
      if (!CloseTab(f, false)) return false;
    return true;
  }
  // Closing the window: every tab answers its questions first and only then are the tabs removed, so a
  // Cancel at any tab leaves all of them open, each still listed for the next start.
  FCloseWindowWhenSaved = false;
  bool all = true;
  for (TfraSQLFrame *f : order) {
    if (!f->CanClose()) {
      all = false;
      // Save chosen for its result edits: they are stored on the tab's worker, then the window closes.
      FCloseWindowWhenSaved = f->SavingBeforeClose();
      break;
    }
    if (CloseFrame(f, true) == 255) {
      all = false;
      break;
    }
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

bool IsOpenTableItem(int AItemType) {
  switch (AItemType) {
    case 4: case 5: case 7: case 8: case 25:
      return true;
    default:
      return false;
  }
}

void AttachOpenTable(TfrmQRV &AWindow, TTreeController &ATree, TQueryTabs &ATabs) {
  TActionList *al = AWindow.AL();
  al->SetUpdate(al->acEditTable, [t = &ATree] { return t->HasCurrentRow() && IsOpenTableItem(t->CurrTreeId().ItemType); });
  // The item is read when the command runs: a refresh in between may have changed it.
  al->SetExecute(al->acEditTable, [t = &ATree, tabs = &ATabs] {
    if (t->HasCurrentRow() && IsOpenTableItem(t->CurrTreeId().ItemType)) tabs->OpenTable(t->CurrTreeId());
  });
  al->UpdateAll();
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

TfraSQLFrame *TQueryTabs::OpenLocalQuery(TfraGridFrame *AGridFrame) {
  if (!AGridFrame) return nullptr;
  QString err;
  const std::shared_ptr<TLocalDataset> ds = TLocalDataset::FromFrame(*AGridFrame, &err);
  if (!ds) {
    ShowMessageDlg(err.toHtmlEscaped(), TKxMsgDlgType::Error);
    return nullptr;
  }
  QTabWidget *tc = FWindow.PageControl();
  TfraSQLFrame *current = CurrentFrame();
  const QString caption = LocalQueryCaption(current ? tc->tabText(tc->indexOf(current)) : QString());
  TfraSQLFrame *f = NewQuery(LocalDatasetName());
  // No file: the tab's data is gone when it closes, so its text is neither kept for nor restored at the
  // next start.
  TQueryDocument &doc = FDocs[f];
  doc.FileName.clear();
  doc.InMemory = true;
  SetCaption(f, caption);
  // The copy lives as long as the tab: every connect of the tab opens it again.
  f->SetLocalDatabase(LocalDatasetName(), [ds](QString *AError) { return ds->Connect(AError); });
  FTabCreating = true;
  f->MemoCode()->setPlainText(LocalQueryText());
  FTabCreating = false;
  f->ExecuteSQL();
  return f;
}

}  // namespace qrv
