#pragma once
// TfrmScriptMapper: the window that turns a table copied from a spreadsheet into a script. The pasted
// table is shown in an embedded result frame (GridFrame), where it can be searched and sorted; the
// template editor (memTemplate) holds the text that Generate expands once per row, in the grid's order,
// into a new query tab. Reading the table and expanding the template are mapperlogic.h's; this window
// only shows them.
//
// The window is modeless and made once: closing only hides it, and its data and template stay for the
// next showing. It emits scriptReady with the generated text; the code that owns the query tabs opens it
// (scriptmapperwiring.h).
#include <QDialog>
#include <functional>

class QPushButton;
class QLabel;
class QSplitter;

namespace qrv {

class TfraGridFrame;
class THtmlLabel;
class TKxMemo;
struct AppSettings;

class TfrmScriptMapper : public QDialog {
  Q_OBJECT
 public:
  // ASettings (may be null): the program's options, read for the template's font at each showing;
  // ASettingsDir: where the highlighting word lists are.
  explicit TfrmScriptMapper(QWidget *AOwner = nullptr, const AppSettings *ASettings = nullptr,
                            const QString &ASettingsDir = QString());
  ~TfrmScriptMapper() override;

  // Paste Data from Clipboard, with the text given: blank text changes nothing; a header with a
  // nameless or repeated column shows the reason and keeps the data shown before; otherwise the table
  // replaces the shown one.
  void PasteText(const QString &AText);
  // Generate: nothing for a blank template; otherwise the template expanded over every row in the grid's
  // order, handed on by scriptReady. A placeholder naming no column, or no table pasted yet, shows the
  // reason and generates nothing.
  void Generate();

  TfraGridFrame *GridFrame() const { return FGridFrame; }
  TKxMemo *Template() const { return memTemplate; }

  // How messages are shown (the message dialog, unless a test replaces it).
  std::function<void(const QString &AText)> ShowError;

 signals:
  void scriptReady(const QString &AText);

 protected:
  void showEvent(QShowEvent *AEvent) override;

 private:
  void btPasteClick();
  void ApplyTemplateStyle();

  const AppSettings *FSettings;
  THtmlLabel *lbHelp = nullptr;
  QPushButton *btPaste = nullptr;
  QLabel *Image1 = nullptr;
  QWidget *loGrid = nullptr;
  TfraGridFrame *FGridFrame = nullptr;
  QSplitter *Splitter1 = nullptr;
  QLabel *lbTemplate = nullptr;
  TKxMemo *memTemplate = nullptr;
  QPushButton *btGenerate = nullptr;
  QPushButton *Button2 = nullptr;
};

}  // namespace qrv
