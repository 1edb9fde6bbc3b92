#pragma once
// What the window's status bar says: the passing message with its time-out, and the fixed table of tool
// tips with their "hidden for good" flags. State and timer only: no widgets; the window shows the texts
// it is told through the signals.
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QTimer;

namespace qrv {

// One entry of the status-bar tool tips.
struct TStatusBarToolTip {
  QString text;
  bool hidden = false;
};

class TStatusBarTexts : public QObject {
  Q_OBJECT
 public:
  explicit TStatusBarTexts(QObject *parent = nullptr);

  // --- the message ---
  // Shows text; with seconds >= 1 the message is cleared after that time (the status timer restarts),
  // otherwise it stays until the next message, also when an earlier message's timer is still running.
  void ShowStatusText(const QString &text, int seconds = 0);
  QString StatusText() const { return FText; }
  // The status timer (object name tmrStatus).
  QTimer *StatusTimer() const { return FTimer; }
  // Milliseconds per second of ShowStatusText (1000; tests shorten it).
  void SetTimeUnit(int ms) { FTimeUnit = ms; }

  // --- the tool tips ---
  static const QList<TStatusBarToolTip> &DefaultToolTips();
  int ToolTipCount() const { return int(FToolTips.size()); }
  // Shows tip index unless it is hidden or outside the table; true when it is shown.
  bool ShowStatusBarToolTip(int index);
  // The close button: the tip shown last is hidden for good; the tool-tip area closes.
  void CloseToolTip();
  bool IsToolTipHidden(int index) const;
  int CurrentToolTip() const { return FCurrToolTip; }
  // The hidden tips as indexes; setting them ignores indexes outside the table.
  QSet<int> HiddenToolTips() const;
  void SetHiddenToolTips(const QSet<int> &indexes);

 signals:
  void statusTextChanged(const QString &text);
  void toolTipShown(const QString &text);
  void toolTipClosed();

 private:
  QString FText;
  QTimer *FTimer;
  int FTimeUnit = 1000;
  QList<TStatusBarToolTip> FToolTips;
  int FCurrToolTip = -1;
};

}  // namespace qrv
