#pragma once
// TQueryTabs: the owner of the query tabs of the main window, as far as a first query needs: New Query
// (Ctrl+N) opens a tab on the window's default database with its SQL frame, shows it and puts the focus
// into its editor; the window asks it to close every tab and for the result panel's height.
//
// Every tab is backed by a file (its TQueryDocument): an automatic file "Query%d.sql" in the settings
// directory, numbered past every automatic file there, or a file of the user's. Automatic files are
// written when the window closes (an emptied one is deleted) and reopened at the next start; user files
// are written only on the user's word. Only files named like automatic files are ever deleted. A big file
// (or a pipe) is read and made into its editor's document on a worker while its tab shows that it is
// loading; the window goes on meanwhile. The local tab of "Query This Dataset..." has no file at all: its
// data lives only as long as the tab, so nothing of it is written or restored at the next start.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

#include "core/mainwindow.h"
#include "workspace/queryworker.h"

namespace qrv {

namespace dal {
class ConnectionManager;
}
class TfraSQLFrame;
class TfraGridFrame;
class TfraSQLTab;
class TTabRow;
struct TTreeItem;

// What a tab holds apart from its widgets: its file and whether the editor has unwritten changes.
struct TQueryDocument {
  QString FileName;
  bool UserDefined = false;  // not an automatic file of the settings directory
  bool Modified = false;
  QString LineBreak = QStringLiteral("\n");
  bool Loading = false;   // its text is still being read: read-only, never written, nothing to ask
  bool InMemory = false;  // a local tab without a file of its own (until the user saves it somewhere)
};

struct TLoadedQueryFile;

class TQueryTabs : public QObject, public TMainWindowServices {
  Q_OBJECT
 public:
  // AManager: the connection definitions, outliving the window. The controller is a child of the window.
  TQueryTabs(TfrmQRV &AWindow, const dal::ConnectionManager *AManager);
  ~TQueryTabs() override;

  // A new tab on ADatabase (the window's default database when empty); its frame.
  TfraSQLFrame *NewQuery(const QString &ADatabase = QString());
  // A new tab on ADatabase showing ASQLText in its editor, not run (a generated SELECT).
  TfraSQLFrame *OpenScript(const QString &ADatabase, const QString &ASQLText);
  // A new tab on ADatabase whose editor gets the text AJob gathers on the tab's connection (a DDL script).
  TfraSQLFrame *OpenConnectionJob(const QString &ADatabase, const TConnectionJob &AJob);
  // A new tab on the item's database showing the first 1000 rows of the table or view AItem, run at
  // once; the schema and the name are quoted for the item's system.
  TfraSQLFrame *OpenTable(const TTreeItem &AItem);
  // "Query This Dataset...": a new tab "Local ..." over a copy of the frame's data set as the table
  // MemTable of an in-memory SQLite database, running "SELECT * FROM MemTable" at once.
  TfraSQLFrame *OpenLocalQuery(TfraGridFrame *AGridFrame);
  TfraSQLFrame *CurrentFrame() const;
  // The frames in the order the tabs were created.
  QList<TfraSQLFrame *> Frames() const;
  // The frames in the order of their headers in the tab row (the user may have dragged them).
  QList<TfraSQLFrame *> FramesInRowOrder() const;
  TTabRow *TabRow() const { return FTabRow; }
  TfraSQLTab *Header(const TfraSQLFrame *AFrame) const;
  // Closes one tab after its questions; false when the user kept it. AClosingApp: the window closes
  // (automatic files are written without asking and every tab with text is listed under OpenedFiles).
  bool CloseTab(TfraSQLFrame *AFrame, bool AClosingApp = false);

  // --- files ---
  // A new tab with AFileName's text; a file already open only activates its tab. Null when unreadable.
  // A file of kBackgroundLoadSize or more, or one that is not a regular file, is read on a worker: the
  // tab comes at once, read-only and showing that it loads, and fileLoaded() follows. Closing such a
  // tab meanwhile drops the load (its file stays as it is); opening the file again activates the tab.
  TfraSQLFrame *OpenFile(const QString &AFileName, const QString &ADatabase = QString());
  // Opens each file not open yet; a single file that is open gets its tab activated.
  void OpenMultipleFiles(const QStringList &AFileNames);
  // Files dropped on the tab row, the page area or an editor open in tabs (never pasted as text).
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  // Reopens the files listed under OpenedFiles, then every automatic file of the settings directory;
  // they connect at once when the option to restore connections is on. The splash's progress advances
  // after each file considered.
  void RestoreTabs();
  TfraSQLFrame *FindFile(const QString &AFileName) const;
  TQueryDocument Document(TfraSQLFrame *AFrame) const { return FDocs.value(AFrame); }
  bool IsLoading(TfraSQLFrame *AFrame) const { return FDocs.value(AFrame).Loading; }
  // Writes the tab's text to AFileName (its own file when empty); an automatic file it leaves behind is
  // deleted only once the new file was written. False (nothing changed) when writing failed.
  bool SaveFile(TfraSQLFrame *AFrame, const QString &AFileName = QString());
  // Writes every changed automatic file and deletes the automatic files of emptied tabs.
  void SaveAutomaticFiles();
  // The shutdown path: automatic files written, each user file with unsaved changes copied to a
  // recovery file "Recovery%d.sql" beside them (the user's file is left as it is); no questions after it.
  void SaveForShutdown();
  // Lists every tab holding text under OpenedFiles.
  void RecordOpenedFiles();
  QString FilesDir() const { return FDir; }
  int TabCounter() const { return FTabCounter; }

  // The questions, replaceable for tests: Yes / No / Cancel about AName, and the save dialog.
  std::function<int(const QString &AName)> AskSaveChanges;
  std::function<QString(const QString &AProposed)> AskSaveFileName;

  // TMainWindowServices
  bool CloseAllTabs(bool closingApp) override;
  int ResultPanelHeight() const override;
  bool ShowOptions() override { return false; }

 signals:
  // A file read on a worker reached its tab (AOk), or could not be read, and its tab was closed.
  void fileLoaded(qrv::TfraSQLFrame *AFrame, bool AOk);

 private:
  TfrmQRV &FWindow;
  const dal::ConnectionManager *FManager;
  QList<QPointer<TfraSQLFrame>> FFrames;
  int FTabCounter = 0;  // numbers the captions; never reused while the window lives
  QString FDir;         // the settings directory, home of the automatic files
  QHash<TfraSQLFrame *, TQueryDocument> FDocs;
  bool FTabCreating = false;
  // The window's close waits for a tab's result edits being saved: once stored, the window closes again.
  bool FCloseWindowWhenSaved = false;
  bool FShutDown = false;  // the quiet shutdown ran: closing asks nothing more
  bool FRestoring = false;  // reopening the last run's tabs
  int FTagCounter = 0;      // names the headers and frames; never reused while the window lives
  TTabRow *FTabRow = nullptr;
  QHash<TfraSQLFrame *, std::shared_ptr<std::atomic<bool>>> FLoads;  // cancel flags of running loads
  QThreadPool FLoadPool;  // last member: its end waits for the loads, which post to this object

  TfraSQLFrame *CreateTab(const QString &ADatabase, const QString &ACaption, bool ADoConnect = true);
  void SetModified(TfraSQLFrame *AFrame, bool AValue);
  void UpdateReadOnly(TfraSQLFrame *AFrame);
  void SetCaption(TfraSQLFrame *AFrame, const QString &ACaption);
  bool IsAutomatic(const TQueryDocument &ADoc) const;
  void RecordOpenedFile(TfraSQLFrame *AFrame);
  void AcceptFileDrops(QWidget *AWidget);
  void RemoveTab(TfraSQLFrame *AFrame);
  void StartLoad(TfraSQLFrame *AFrame, const QString &AFileName);
  void AdoptLoadedFile(TfraSQLFrame *AFrame, TLoadedQueryFile &ALoaded);
  void CancelLoad(TfraSQLFrame *AFrame);
  // The name the save dialog proposes for the tab.
  QString ProposedName(TfraSQLFrame *AFrame) const;
  // 0 to go on, 255 when the user cancelled.
  int CloseFrame(TfraSQLFrame *AFrame, bool AClosingApp);
};

// Creates the tabs' controller for the window, attaches its commands and reopens the tabs of the last
// run; owned by the window.
TQueryTabs *AttachQueryTabs(TfrmQRV &AWindow, const dal::ConnectionManager *AManager);

class TTreeController;
// The tree's "Open Table..." (acEditTable): enabled on a table-like current item (kinds 4, 5, 7, 8 and
// 25), it opens the item's first rows in a new tab.
void AttachOpenTable(TfrmQRV &AWindow, TTreeController &ATree, TQueryTabs &ATabs);
// Whether Open Table applies to a tree item of kind AItemType.
bool IsOpenTableItem(int AItemType);

}  // namespace qrv
