#pragma once
// TQueryTabs: the owner of the query tabs of the main window, as far as a first query needs: New Query
// (Ctrl+N) opens a tab on the window's default database with its SQL frame, shows it and puts the focus
// into its editor; the window asks it to close every tab and for the result panel's height.
//
// Every tab is backed by a file (its TQueryDocument): an automatic file "Query%d.sql" in the settings
// directory, numbered past every automatic file there, or a file of the user's. Automatic files are
// written when the window closes (an emptied one is deleted) and reopened at the next start; user files
// are written only on the user's word. Only files named like automatic files are ever deleted.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

#include "core/mainwindow.h"
#include "workspace/queryworker.h"

namespace qrv {

namespace dal {
class ConnectionManager;
}
class TfraSQLFrame;

// What a tab holds apart from its widgets: its file and whether the editor has unwritten changes.
struct TQueryDocument {
  QString FileName;
  bool UserDefined = false;  // not an automatic file of the settings directory
  bool Modified = false;
  QString LineBreak = QStringLiteral("\n");
};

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
  TfraSQLFrame *CurrentFrame() const;
  QList<TfraSQLFrame *> Frames() const;
  // Closes one tab after its questions; false when the user kept it. AClosingApp: the window closes
  // (automatic files are written without asking and every tab with text is listed under OpenedFiles).
  bool CloseTab(TfraSQLFrame *AFrame, bool AClosingApp = false);

  // --- files ---
  // A new tab with AFileName's text; a file already open only activates its tab. Null when unreadable.
  TfraSQLFrame *OpenFile(const QString &AFileName, const QString &ADatabase = QString());
  // Opens each file not open yet; a single file that is open gets its tab activated.
  void OpenMultipleFiles(const QStringList &AFileNames);
  // Files dropped on the tab row, the page area or an editor open in tabs (never pasted as text).
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  // Reopens the files listed under OpenedFiles, then every automatic file of the settings directory.
  void RestoreTabs();
  TfraSQLFrame *FindFile(const QString &AFileName) const;
  TQueryDocument Document(TfraSQLFrame *AFrame) const { return FDocs.value(AFrame); }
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

 private:
  TfrmQRV &FWindow;
  const dal::ConnectionManager *FManager;
  QList<QPointer<TfraSQLFrame>> FFrames;
  int FTabCounter = 0;  // numbers the captions; never reused while the window lives
  QString FDir;         // the settings directory, home of the automatic files
  QHash<TfraSQLFrame *, TQueryDocument> FDocs;
  bool FTabCreating = false;
  bool FShutDown = false;  // the quiet shutdown ran: closing asks nothing more

  TfraSQLFrame *CreateTab(const QString &ADatabase, const QString &ACaption);
  void SetCaption(TfraSQLFrame *AFrame, const QString &ACaption);
  bool IsAutomatic(const TQueryDocument &ADoc) const;
  void RecordOpenedFile(TfraSQLFrame *AFrame);
  void AcceptFileDrops(QWidget *AWidget);
  void RemoveTab(TfraSQLFrame *AFrame);
  // 0 to go on, 255 when the user cancelled.
  int CloseFrame(TfraSQLFrame *AFrame, bool AClosingApp);
};

// Creates the tabs' controller for the window, attaches its commands and reopens the tabs of the last
// run; owned by the window.
TQueryTabs *AttachQueryTabs(TfrmQRV &AWindow, const dal::ConnectionManager *AManager);

}  // namespace qrv
