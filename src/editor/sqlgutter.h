#pragma once
// TSqlGutter: the line-number strip left of an SQL editor, with the change strip (a yellow bar at its
// right edge beside every line of the editor's change record). It paints only the lines on screen, each
// number at the top of its line (a wrapped line keeps one number), and is as wide as the number of the
// last line on screen followed by "0", never narrower than 22. A paint that shows what the last one showed
// (the editor repaints on every caret blink) copies its picture.
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStaticText>
#include <QWidget>
#include <vector>

class QTextDocument;

namespace qrv {

class TKxMemo;

class TSqlGutter : public QWidget {
  Q_OBJECT
 public:
  // Becomes the editor's gutter; the caller places it beside the editor.
  explicit TSqlGutter(TKxMemo *AMemo, QWidget *AParent = nullptr);

  // The width for a last line number on screen.
  static int GutterWidthFor(const QFontMetrics &AMetrics, int ALastLineNumber);
  // The 1-based numbers of the first and last lines on screen.
  int FirstShownLine() const;
  int LastShownLine() const;
  // Sets the width the lines now on screen need.
  void UpdateWidth();
  // Sets, before the editor shows ADocument, the width the lines it will show first need, and applies it
  // to the editor at once (a later change of the editor's width lays the whole new text out again).
  void PrepareFor(const QTextDocument *ADocument);
  // Lines painted by the last paint (their 1-based numbers) and those of them with a change mark.
  const QList<int> &PaintedLines() const { return FPainted; }
  const QList<int> &PaintedChanges() const { return FPaintedChanges; }
  // The top of every painted number, in the gutter's coordinates.
  const QList<int> &PaintedTops() const { return FPaintedTops; }

 protected:
  void paintEvent(QPaintEvent *e) override;

 private:
  QPointer<TKxMemo> FMemo;
  QList<int> FPainted;
  QList<int> FPaintedChanges;
  QList<int> FPaintedTops;
  // The numbers of the lines near the screen, laid out once.
  QHash<int, QStaticText> FNumbers;
  QFont FNumbersFont;
  int FLineHeight = 0;
  int FPaintedRows = 0;
  struct Row {
    int Top, Height;
    bool Changed;
  };
  std::vector<Row> FRows;
  // The picture of the last paint and what it showed.
  QPixmap FCache;
  size_t FCacheKey = 0;
};

}  // namespace qrv
