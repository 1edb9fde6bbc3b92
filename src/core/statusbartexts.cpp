/*
 * Holds the status bar's passing message and its tool-tip table, and announces every change
 * through signals for the window to show. The constructor creates the message timer, whose timeout
 * clears the text and emits an empty statusTextChanged. The tips' hidden flags start from
 * DefaultToolTips, are set by CloseToolTip, and are read or replaced as index sets for saving and
 * loading.
 */
#include "core/statusbartexts.h"

#include <QTimer>

namespace qrv {

TStatusBarTexts::TStatusBarTexts(QObject *parent) : QObject(parent), FToolTips(DefaultToolTips()) {
  setObjectName(QStringLiteral("StatusBarTexts"));
  FTimer = new QTimer(this);
  FTimer->setObjectName(QStringLiteral("tmrStatus"));
  FTimer->setSingleShot(false);
  connect(FTimer, &QTimer::timeout, this, [this] {
    // Stopping here makes the repeating timer fire only once per message, so the text is cleared a
    // single time.
    FTimer->stop();
    FText.clear();
    emit statusTextChanged(FText);
  });
}

const QList<TStatusBarToolTip> &TStatusBarTexts::DefaultToolTips() {
  static const QList<TStatusBarToolTip> tips = {
      {QStringLiteral("Press \"Ctrl + Space\" to show completion list, use \"Esc\" to hide it"), false},
      {QStringLiteral("In case of SQL query error, try to run it with different options. Click 3-dots button near "
                      "to Execute button"),
       false},
  };
  return tips;
}

void TStatusBarTexts::ShowStatusText(const QString &text, int seconds) {
  FText = text;
  if (seconds >= 1)
    FTimer->start(seconds * FTimeUnit);
  else
    FTimer->stop();
  emit statusTextChanged(FText);
}

bool TStatusBarTexts::ShowStatusBarToolTip(int index) {
  // An out-of-range or hidden tip returns false and leaves the current tip unchanged.
  if (index < 0 || index >= FToolTips.size() || FToolTips[index].hidden) return false;
  FCurrToolTip = index;
  emit toolTipShown(FToolTips[index].text);
  return true;
}

void TStatusBarTexts::CloseToolTip() {
  if (FCurrToolTip >= 0 && FCurrToolTip < FToolTips.size()) FToolTips[FCurrToolTip].hidden = true;
  emit toolTipClosed();
}

bool TStatusBarTexts::IsToolTipHidden(int index) const {
  return index >= 0 && index < FToolTips.size() && FToolTips[index].hidden;
}

QSet<int> TStatusBarTexts::HiddenToolTips() const {
  QSet<int> out;
  for (int i = 0; i < FToolTips.size(); ++i)
    if (FToolTips[i].hidden) out.insert(i);
  return out;
}

void TStatusBarTexts::SetHiddenToolTips(const QSet<int> &indexes) {
  for (int i = 0; i < FToolTips.size(); ++i) FToolTips[i].hidden = indexes.contains(i);
}

}  // namespace qrv
