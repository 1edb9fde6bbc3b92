#pragma once
// TQueryTabs: the owner of the query tabs of the main window, as far as a first query needs: New Query
// (Ctrl+N) opens a tab on the window's default database with its SQL frame, shows it and puts the focus
// into its editor; the window asks it to close every tab and for the result panel's height. The tab row,
// files and their close questions come later.
#include <QList>
#include <QObject>
#include <QPointer>

#include "core/mainwindow.h"
#include "workspace/queryworker.h"

namespace qrv {

namespace dal {
class ConnectionManager;
}
class TfraSQLFrame;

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
  // Closes one tab; false when the user kept it (unsaved edits in its results).
  bool CloseTab(TfraSQLFrame *AFrame);

  // TMainWindowServices
  bool CloseAllTabs(bool closingApp) override;
  int ResultPanelHeight() const override;
  bool ShowOptions() override { return false; }

 private:
  TfrmQRV &FWindow;
  const dal::ConnectionManager *FManager;
  QList<QPointer<TfraSQLFrame>> FFrames;
  int FTabCounter = 0;  // numbers the captions; never reused while the window lives
};

// Creates the tabs' controller for the window and attaches New Query; owned by the window.
TQueryTabs *AttachQueryTabs(TfrmQRV &AWindow, const dal::ConnectionManager *AManager);

}  // namespace qrv
