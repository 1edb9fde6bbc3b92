#include "library/kxmemo.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <algorithm>

#include "library/kxhighlighter.h"
#include "library/kxmemobrackets.h"

namespace qrv {

namespace {

// What a line's colours were worked out from; any difference makes them stale.
struct LineStamp : public QTextBlockUserData {
  int StartId = -1;
  int Revision = -1;
  int Length = -1;
  quint64 Generation = 0;
  bool Glyphs = false;  // the line's layout keeps its shaped glyphs
  QList<TKxOutline> Outlines;
};

constexpr qreal kMarkOpacity = 0.7;

}  // namespace

TKxMemo::TKxMemo(QWidget *AOwner) : QPlainTextEdit(AOwner) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  FHighlightOptions = new TKxHighlightOptions(this);
  // The highlighter hears of every change first, so the states are marked before the colours are asked.
  FHighlighter = new TKxHighlighter(document(), this);
  attachDocument();
  connect(FHighlightOptions, &TKxHighlightOptions::Changed, this, &TKxMemo::rulesChanged);
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, &TKxMemo::caretMoved);
  rulesChanged();
}

TKxMemo::~TKxMemo() = default;

void TKxMemo::attachDocument() {
  connect(document(), &QTextDocument::contentsChange, this, &TKxMemo::contentsChange);
  connect(document(), &QTextDocument::contentsChanged, this, &TKxMemo::contentsChanged);
  connect(document(), &QTextDocument::undoCommandAdded, this, [this] { FChanges.StepAdded(); });
}

// --- whole documents -------------------------------------------------------------------------------------

TKxDocumentLook TKxMemo::DocumentLook() const {
  const QTextDocument *doc = document();
  return TKxDocumentLook{doc->defaultFont(), doc->defaultTextOption(), doc->documentMargin()};
}

static bool SameOption(const QTextOption &A, const QTextOption &B) {
  return A.alignment() == B.alignment() && A.wrapMode() == B.wrapMode() && A.flags() == B.flags() &&
         A.tabStopDistance() == B.tabStopDistance() && A.textDirection() == B.textDirection() &&
         A.useDesignMetrics() == B.useDesignMetrics() && A.tabs() == B.tabs();
}

// Every setting the editor would give the document is given before the text goes in: a setting changed
// afterwards makes the layout go over every line again.
static void ApplyLook(QTextDocument *ADoc, const TKxDocumentLook &ALook) {
  if (ADoc->defaultFont() != ALook.Font) ADoc->setDefaultFont(ALook.Font);
  if (!SameOption(ADoc->defaultTextOption(), ALook.Option)) ADoc->setDefaultTextOption(ALook.Option);
  if (ADoc->documentMargin() != ALook.Margin) ADoc->setDocumentMargin(ALook.Margin);
}

QTextDocument *TKxMemo::BuildDocument(const QString &AText, const TKxDocumentLook &ALook) {
  auto *doc = new QTextDocument;
  doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
  ApplyLook(doc, ALook);
  doc->setUndoRedoEnabled(false);
  doc->setPlainText(AText);
  doc->setUndoRedoEnabled(true);
  doc->setModified(false);
  // The editor's layout asks every line for its layout object when it takes the document; made here, off
  // the window thread, they cost it nothing there.
  for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) b.layout();
  return doc;
}

void TKxMemo::SetDocument(QTextDocument *ADocument) {
  if (!ADocument || ADocument == document()) return;
  QPointer<QTextDocument> old = document();
  disconnect(old, nullptr, this, nullptr);
  ApplyLook(ADocument, DocumentLook());
  ADocument->setParent(this);
  // A vertical scroll bar that appears once the text is there narrows the view, which lays every line out
  // once more (as does any change of the editor's width): it is shown before, when the text will need it.
  const bool barFirst = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !verticalScrollBar()->isVisible() &&
                        qint64(ADocument->blockCount()) * std::max(1, fontMetrics().lineSpacing()) > viewport()->height();
  if (barFirst) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  emit documentComing(ADocument);
  // The highlighter hears of every change first, as with the editor's own document.
  FHighlighter->SetDocument(ADocument);
  setDocument(ADocument);
  if (barFirst) setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  attachDocument();
  // The old document was the editor's own (the text control drops it) or an earlier one handed over.
  if (old && old->parent() == this) delete old.data();
  FChanges = TKxChangeRecord();
  FBlock.Reset();
  FOpenToken = FCloseToken = TTokenSelectPos();
  FMatchColl.clear();
  ++FMatchCollRevision;
  ++FRulesGeneration;
  FBlockCount = ADocument->blockCount();
  FCachedFirst = FCachedLast = -1;
  FCaretLine = textCursor().blockNumber();
  emit documentReplaced();
  viewport()->update();
  if (FGutter) FGutter->update();
}

bool TKxMemo::IsBlank() const {
  for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
    const QString text = b.text();
    for (QChar c : text)
      if (!c.isSpace()) return false;
  }
  return true;
}

// --- properties ------------------------------------------------------------------------------------------

void TKxMemo::SetUseSyntaxHighlight(bool AValue) {
  if (FUseSyntaxHighlight == AValue) return;
  FUseSyntaxHighlight = AValue;
  if (!AValue) FOpenToken = FCloseToken = TTokenSelectPos();
  rulesChanged();
}

void TKxMemo::SetGutter(QWidget *AGutter) { FGutter = AGutter; }

void TKxMemo::SetAllowBlockSelection(bool AValue) {
  FAllowBlockSelection = AValue;
  viewport()->update();
}

void TKxMemo::SetMatchColl(const QList<RegexMatch> &AMatches) {
  FMatchColl = AMatches;
  ++FMatchCollRevision;
  std::stable_sort(FMatchColl.begin(), FMatchColl.end(),
                   [](const RegexMatch &a, const RegexMatch &b) { return a.start < b.start; });
  viewport()->update();
}

void TKxMemo::SetFoundTextColor(const QColor &AColor) {
  FFoundTextColor = AColor;
  viewport()->update();
}

void TKxMemo::SetCurrLineColor(const QColor &AColor) {
  FCurrLineColor = AColor;
  viewport()->update();
}

void TKxMemo::SetSpecialHL(const QList<TSpecialHL> &ARules) {
  FSpecialHL = ARules;
  rulesChanged();
}

void TKxMemo::AddSpecialHL(const TSpecialHL &ARule) {
  FSpecialHL.append(ARule);
  rulesChanged();
}

void TKxMemo::ClearSpecialHL() {
  if (FSpecialHL.isEmpty()) return;
  FSpecialHL.clear();
  rulesChanged();
}

void TKxMemo::rulesChanged() {
  ++FRulesGeneration;
  FHighlighter->SetDialect(FHighlightOptions->Dialect());
  FHighlighter->SetActive(FUseSyntaxHighlight && FHighlightOptions->ColourTokens());
  viewport()->update();
}

// --- lines and positions ---------------------------------------------------------------------------------

int TKxMemo::LineCount() const { return document()->blockCount(); }

QString TKxMemo::Line(int ALine) const { return document()->findBlockByNumber(ALine).text(); }

QString TKxMemo::Text() const {
  QString t = document()->toRawText();
  t.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  return t;
}

QString TKxMemo::GetCurrentLine() const { return textCursor().block().text(); }

TCaretPosition TKxMemo::CaretPosition() const {
  const QTextCursor c = textCursor();
  return TCaretPosition{c.blockNumber(), c.positionInBlock()};
}

void TKxMemo::SetCaretPosition(const TCaretPosition &APos) {
  const QTextBlock b = document()->findBlockByNumber(std::clamp(APos.Line, 0, LineCount() - 1));
  QTextCursor c = textCursor();
  c.setPosition(b.position() + std::clamp(APos.Pos, 0, b.length() - 1));
  setTextCursor(c);
}

qsizetype TKxMemo::PosToTextPos(const TCaretPosition &APos) const {
  const int line = std::clamp(APos.Line, 0, LineCount() - 1);
  const QTextBlock b = document()->findBlockByNumber(line);
  return qsizetype(b.position()) + std::clamp(APos.Pos, 0, b.length() - 1) + line;
}

TCaretPosition TKxMemo::TextPosToPos(qsizetype AOffset) const {
  if (AOffset <= 0) return TCaretPosition{0, 0};
  const QTextDocument *doc = document();
  // The last line whose start (its position plus one extra character for every line break before it)
  // is at or before the offset.
  int lo = 0, hi = doc->blockCount() - 1;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (qsizetype(doc->findBlockByNumber(mid).position()) + mid <= AOffset) lo = mid;
    else hi = mid - 1;
  }
  const QTextBlock b = doc->findBlockByNumber(lo);
  const qsizetype col = AOffset - (qsizetype(b.position()) + lo);
  return TCaretPosition{lo, int(std::min<qsizetype>(col, b.length() - 1))};
}

TCaretPosition TKxMemo::PositionAt(const QPoint &APoint) const {
  const QTextCursor c = cursorForPosition(APoint);
  return TCaretPosition{c.blockNumber(), c.positionInBlock()};
}

QList<TKxMemo::Shown> TKxMemo::shownBlocks(int AExtraLines) const {
  QList<Shown> out;
  QTextBlock b = firstVisibleBlock();
  if (!b.isValid()) return out;
  const QPointF off = contentOffset();
  qreal top = blockBoundingGeometry(b).translated(off).top();
  const qreal bottom = viewport()->height();
  while (b.isValid()) {
    if (b.isVisible()) {
      const QRectF r = blockBoundingRect(b);
      out.append(Shown{b, QRectF(off.x(), top, r.width(), r.height())});
      top += r.height();
    }
    if (top > bottom && AExtraLines-- <= 0) break;
    b = b.next();
  }
  return out;
}

int TKxMemo::lastShownLine() const {
  // Worked out from the line counts the layout keeps, so that no line is laid out for it.
  QTextBlock b = firstVisibleBlock();
  if (!b.isValid()) return -1;
  const qreal step = std::max(1, fontMetrics().lineSpacing());
  qreal top = contentOffset().y();
  const qreal bottom = viewport()->height() + step;
  int last = b.blockNumber();
  for (; b.isValid(); b = b.next()) {
    last = b.blockNumber();
    if (b.isVisible()) top += std::max(1, b.lineCount()) * step;
    if (top > bottom) break;
  }
  return last;
}

QList<QRectF> TKxMemo::rangeRects(const Shown &AShown, int AStart, int ALength) const {
  QList<QRectF> out;
  QTextLayout *layout = AShown.Block.layout();
  if (!layout || layout->lineCount() == 0 || AStart < 0 || ALength < 0) return out;
  const QPointF origin = AShown.Rect.topLeft() + layout->position();
  const int end = AStart + ALength;
  for (int i = 0; i < layout->lineCount(); ++i) {
    const QTextLine tl = layout->lineAt(i);
    const int ls = tl.textStart(), le = ls + tl.textLength();
    if (ALength == 0) {
      if (AStart >= ls && (AStart < le || i == layout->lineCount() - 1)) {
        out.append(QRectF(origin.x() + tl.cursorToX(AStart), origin.y() + tl.y(), 1, tl.height()));
        break;
      }
      continue;
    }
    const int s = std::max(AStart, ls), e = std::min(end, le);
    if (s >= e) continue;
    const qreal x1 = tl.cursorToX(s), x2 = tl.cursorToX(e);
    out.append(QRectF(origin.x() + std::min(x1, x2), origin.y() + tl.y(), std::abs(x2 - x1), tl.height()));
  }
  return out;
}

QList<QRectF> TKxMemo::RangeRects(int ALine, int AStart, int ALength) const {
  for (const Shown &s : shownBlocks())
    if (s.Block.blockNumber() == ALine) return rangeRects(s, AStart, ALength);
  return {};
}

void TKxMemo::BeginUpdate() {
  if (FUpdateCount++ == 0) viewport()->setUpdatesEnabled(false);
}

void TKxMemo::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) {
    viewport()->setUpdatesEnabled(true);
    viewport()->update();
  }
}

// --- colouring -------------------------------------------------------------------------------------------

// Works out the colours of the lines on screen (and one more) whose text, start state or rules changed
// since they were coloured. Inside a change of the document the new formats join that change, so the
// layout lays each line out once; at paint time they are handed to the layout here.
void TKxMemo::recolour(bool AInsideChange, QRect *AOutside) {
  QTextBlock b = firstVisibleBlock();
  if (!b.isValid()) return;
  const int first = b.blockNumber();
  const int last = lastShownLine();
  if (FPreparedGeneration != FRulesGeneration) {
    FColourer.Prepare(*FHighlightOptions, FSpecialHL, FUseSyntaxHighlight);
    FPreparedGeneration = FRulesGeneration;
  }
  const bool lexing = FHighlighter->Active();
  if (lexing) FHighlighter->EnsureStates(last);
  int firstChanged = -1, lastChanged = -1;
  for (; b.isValid() && b.blockNumber() <= last; b = b.next()) {
    const int startId = lexing ? FHighlighter->StartStateId(b) : 0;
    auto *stamp = static_cast<LineStamp *>(b.userData());
    const bool fresh = stamp && stamp->StartId == startId && stamp->Revision == b.revision() &&
                       stamp->Length == b.length() && stamp->Generation == FRulesGeneration;
    if (!stamp) {
      stamp = new LineStamp;
      b.setUserData(stamp);
    }
    QTextLayout *layout = b.layout();
    // Lines on screen keep their shaped glyphs from one paint to the next (without, every paint shapes
    // every line again); a line laid out before gets laid out once more to keep them.
    bool relayout = false;
    if (!layout->cacheEnabled()) {
      layout->setCacheEnabled(true);
      relayout = !AInsideChange && layout->lineCount() > 0;
    }
    stamp->Glyphs = true;
    if (fresh) {
      if (relayout) {
        if (firstChanged < 0) firstChanged = b.blockNumber();
        lastChanged = b.blockNumber();
      }
      continue;
    }
    const QString text = b.text();
    TKxLineColours colours = FColourer.Colour(text, FHighlighter->StateOf(startId));
    ++FColouredLines;
    stamp->StartId = startId;
    stamp->Revision = b.revision();
    stamp->Length = b.length();
    stamp->Generation = FRulesGeneration;
    stamp->Outlines = std::move(colours.Outlines);
    if (layout->formats() == colours.Formats && !relayout) continue;
    layout->setFormats(colours.Formats);
    if (firstChanged < 0) firstChanged = b.blockNumber();
    lastChanged = b.blockNumber();
  }
  if (AInsideChange) return;
  dropGlyphs(first, last);
  if (firstChanged < 0) return;
  // Outside a change the formats must reach the layout now. A range of two or more lines only drops their
  // layouts (the paint lays them out again), so no line is laid out twice and no repaint is asked for.
  QTextDocument *doc = document();
  QTextBlock from = doc->findBlockByNumber(firstChanged), to = doc->findBlockByNumber(lastChanged);
  if (from == to) {
    if (to.next().isValid()) to = to.next();
    else if (from.previous().isValid()) from = from.previous();
  }
  const int start = from.position(), end = to.position() + to.length() - 1;
  if (from != to) {
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    const bool blocked = layout->blockSignals(true);
    doc->markContentsDirty(start, end - start);
    layout->blockSignals(blocked);
  } else {
    doc->markContentsDirty(start, end - start);
  }
  if (AOutside) {
    for (const Shown &s : shownBlocks()) {
      const int n = s.Block.blockNumber();
      if (n >= firstChanged && n <= lastChanged) *AOutside |= s.Rect.toAlignedRect();
    }
  }
}

// Lines that left the screen give their shaped glyphs up, so that memory does not grow with every line
// ever shown; they are laid out again when they come back.
void TKxMemo::dropGlyphs(int AFirst, int ALast) {
  if (FCachedFirst >= 0) {
    const int to = std::min(FCachedLast, document()->blockCount() - 1);
    QTextBlock b = document()->findBlockByNumber(FCachedFirst);
    for (int n = FCachedFirst; b.isValid() && n <= to; ++n, b = b.next()) {
      if (n >= AFirst && n <= ALast) continue;
      auto *stamp = static_cast<LineStamp *>(b.userData());
      if (!stamp || !stamp->Glyphs) continue;
      stamp->Glyphs = false;
      QTextLayout *layout = b.layout();
      layout->setCacheEnabled(false);
      // A line's layout takes its text from the line; setting the text only drops what was worked out.
      layout->setText(QString());
    }
  }
  FCachedFirst = AFirst;
  FCachedLast = ALast;
}

void TKxMemo::contentsChange(int AFrom, int ARemoved, int AAdded) {
  Q_UNUSED(ARemoved);
  Q_UNUSED(AAdded);
  // The lines that keep glyphs move with the lines a change inserts or removes above them.
  const int count = document()->blockCount(), delta = count - FBlockCount;
  FBlockCount = count;
  if (delta != 0 && FCachedFirst >= 0) {
    const int at = document()->findBlock(AFrom).blockNumber();
    if (at < FCachedFirst) FCachedFirst = std::max(0, FCachedFirst + delta);
    if (at <= FCachedLast) FCachedLast += std::max(delta, 0);
  }
  recolour(true);
}

void TKxMemo::contentsChanged() {
  const QList<int> before = FChanges.Lines();
  emit OnChangeTracking();
  FChanges.StepsChanged(document()->availableUndoSteps(), document()->isRedoAvailable(), before);
  if (FGutter) FGutter->update();
}

// --- painting --------------------------------------------------------------------------------------------

void TKxMemo::paintEvent(QPaintEvent *e) {
  QRect recoloured;
  recolour(false, &recoloured);
  const QList<Shown> shown = shownBlocks();
  {
    QPainter p(viewport());
    p.setClipRect(e->rect());
    paintUnderText(p, shown);
  }
  QPlainTextEdit::paintEvent(e);
  {
    QPainter p(viewport());
    p.setClipRect(e->rect());
    paintOverText(p, shown);
  }
  // Lines coloured anew outside the painted area show their new colours with the next paint.
  if (!recoloured.isEmpty() && !e->rect().contains(recoloured)) viewport()->update(recoloured);
  if (FDoWantTab) {
    FDoWantTab = false;
    if (!hasFocus()) setFocus();
  }
}

void TKxMemo::paintUnderText(QPainter &p, const QList<Shown> &AShown) {
  if (AShown.isEmpty()) return;
  const QBrush selection = palette().brush(QPalette::Highlight);
  p.setOpacity(kMarkOpacity);
  // Find marks: the parts of each match that fall on a line shown.
  if (!FMatchColl.isEmpty()) {
    const QBrush found(FFoundTextColor);
    const qsizetype firstStart = qsizetype(AShown.first().Block.position()) + AShown.first().Block.blockNumber();
    auto m = std::lower_bound(FMatchColl.cbegin(), FMatchColl.cend(), firstStart,
                              [](const RegexMatch &r, qsizetype v) { return r.end() <= v; });
    for (const Shown &s : AShown) {
      const qsizetype ls = qsizetype(s.Block.position()) + s.Block.blockNumber();
      const qsizetype le = ls + s.Block.length() - 1;
      while (m != FMatchColl.cend() && m->end() <= ls) ++m;
      for (auto k = m; k != FMatchColl.cend() && k->start < le; ++k) {
        const qsizetype a = std::max(k->start, ls), z = std::min(k->end(), le);
        if (z <= a) continue;
        for (const QRectF &r : rangeRects(s, int(a - ls), int(z - a))) p.fillRect(r, found);
      }
    }
  }
  // Bracket marks.
  if (FUseSyntaxHighlight) {
    for (const TTokenSelectPos *t : {&FOpenToken, &FCloseToken}) {
      if (t->Length <= 0 || (t == &FCloseToken && FCloseToken == FOpenToken)) continue;
      for (const Shown &s : AShown)
        if (s.Block.blockNumber() == t->CaretPosition.Line)
          for (const QRectF &r : rangeRects(s, t->CaretPosition.Pos, t->Length)) p.fillRect(r, selection);
    }
  }
  // The block selection, under the text so that it stays readable.
  if (FAllowBlockSelection && FBlock.Present()) {
    const int first = AShown.first().Block.blockNumber(), last = AShown.last().Block.blockNumber();
    for (const TKxBlockSelection::Span &sp : FBlock.Spans(document())) {
      if (sp.Line < first || sp.Line > last) continue;
      const Shown &s = AShown[sp.Line - first];
      if (s.Block.blockNumber() != sp.Line) continue;
      for (const QRectF &r : rangeRects(s, sp.Left, sp.Right - sp.Left)) p.fillRect(r, selection);
    }
  }
  p.setOpacity(1);
}

void TKxMemo::paintOverText(QPainter &p, const QList<Shown> &AShown) {
  p.setBrush(Qt::NoBrush);
  // Outlines of the special rules.
  for (const Shown &s : AShown) {
    const auto *stamp = static_cast<const LineStamp *>(s.Block.userData());
    if (!stamp) continue;
    for (const TKxOutline &o : stamp->Outlines) {
      const QList<QRectF> rs = rangeRects(s, o.Start, o.Length);
      if (rs.isEmpty()) continue;
      p.setPen(o.Pen);
      p.drawRect(rs.first());
    }
  }
  // The frame around the caret's line.
  if (FCurrLineColor.isValid() && FCurrLineColor.alpha() > 0) {
    const int line = textCursor().blockNumber();
    for (const Shown &s : AShown) {
      if (s.Block.blockNumber() != line) continue;
      const qreal width = std::max<qreal>(viewport()->width(), document()->documentLayout()->documentSize().width());
      p.setPen(QPen(FCurrLineColor, 0.8));
      p.drawRect(QRectF(-1, s.Rect.top() + 0.4, width + 1, s.Rect.height() - 0.8));
      break;
    }
  }
}

void TKxMemo::updateLine(int ALine) {
  if (ALine < 0) return;
  QTextBlock b = firstVisibleBlock();
  if (!b.isValid() || ALine < b.blockNumber()) return;
  qreal top = blockBoundingGeometry(b).translated(contentOffset()).top();
  const qreal bottom = viewport()->height();
  for (; b.isValid() && top <= bottom; b = b.next()) {
    if (!b.isVisible()) continue;
    const qreal h = blockBoundingRect(b).height();
    if (b.blockNumber() == ALine) {
      viewport()->update(QRect(0, int(top) - 1, viewport()->width(), int(h) + 3));
      return;
    }
    top += h;
  }
}

void TKxMemo::updateTokenLines(const TTokenSelectPos &A, const TTokenSelectPos &B) {
  if (A.Length > 0) updateLine(A.CaretPosition.Line);
  if (B.Length > 0 && B.CaretPosition.Line != A.CaretPosition.Line) updateLine(B.CaretPosition.Line);
}

void TKxMemo::caretMoved() {
  const int line = textCursor().blockNumber();
  if (line == FCaretLine) return;
  updateLine(FCaretLine);
  updateLine(line);
  FCaretLine = line;
}

void TKxMemo::scrollContentsBy(int dx, int dy) {
  QPlainTextEdit::scrollContentsBy(dx, dy);
  if (FGutter && dy != 0) FGutter->update();
}

// --- bracket marks ---------------------------------------------------------------------------------------

void TKxMemo::MarkBrackets(const TCaretPosition &AQ) {
  const TTokenSelectPos oldOpen = FOpenToken, oldClose = FCloseToken;
  const TBracketPair pair = FUseSyntaxHighlight ? MatchBrackets(document(), AQ) : TBracketPair();
  FOpenToken = pair.Open;
  FCloseToken = pair.Close;
  if (FOpenToken == oldOpen && FCloseToken == oldClose) return;
  updateTokenLines(oldOpen, oldClose);
  updateTokenLines(FOpenToken, FCloseToken);
}

// --- changed lines ---------------------------------------------------------------------------------------

void TKxMemo::AddChangedLine(int ALine, int ACount, bool AReCalcTail) {
  FChanges.Add(ALine, ACount, AReCalcTail);
  if (FGutter) FGutter->update();
}

void TKxMemo::DeleteChangedLine(int ALine, int ACount) {
  FChanges.Delete(ALine, ACount);
  if (FGutter) FGutter->update();
}

void TKxMemo::ClearChangedLines() {
  FChanges.Clear();
  if (FGutter) FGutter->update();
}

// --- block selection -------------------------------------------------------------------------------------

void TKxMemo::SetBlockSelection(const TCaretPosition &AStart, const TCaretPosition &AEnd) {
  FBlock.Select(AStart, AEnd);
  viewport()->update();
}

void TKxMemo::ResetBlockSelection() {
  const bool had = FBlock.Present();
  FBlock.Reset();
  if (had) viewport()->update();
}

QString TKxMemo::BlockText() const { return FBlock.Text(document()); }

void TKxMemo::CopyBlock() {
  if (!FBlock.Present()) return;
  QApplication::clipboard()->setText(BlockText());
}

void TKxMemo::afterBlockEdit(bool AResetBlock) {
  if (AResetBlock) {
    const QList<TKxBlockSelection::Span> spans = FBlock.Spans(document());
    if (!spans.isEmpty()) SetCaretPosition(TCaretPosition{spans.first().Line, spans.first().Left});
    ResetBlockSelection();
  }
  viewport()->update();
  emit OnChange();
}

void TKxMemo::DeleteBlock() {
  if (!FBlock.Present() || isReadOnly()) return;
  BeginUpdate();
  FBlock.Delete(document());
  EndUpdate();
  afterBlockEdit(true);
}

void TKxMemo::CutBlock() {
  if (!FBlock.Present() || isReadOnly()) return;
  const QString text = BlockText();
  BeginUpdate();
  FBlock.Delete(document());
  EndUpdate();
  QApplication::clipboard()->setText(text);
  afterBlockEdit(true);
}

void TKxMemo::PasteIntoBlock() {
  const QString text = QApplication::clipboard()->text();
  if (text.isEmpty()) return;
  PasteTextIntoBlock(text);
}

void TKxMemo::PasteTextIntoBlock(const QString &AText) {
  if (!FBlock.Present() || isReadOnly() || AText.isEmpty()) return;
  BeginUpdate();
  FBlock.Paste(document(), AText);
  EndUpdate();
  afterBlockEdit(true);
}

void TKxMemo::IndentBlock() {
  if (!FBlock.Present() || isReadOnly()) return;
  BeginUpdate();
  FBlock.Indent(document());
  EndUpdate();
  afterBlockEdit(false);
}

void TKxMemo::collapseSelection() {
  QTextCursor c = textCursor();
  if (!c.hasSelection()) return;
  c.clearSelection();
  setTextCursor(c);
}

// --- keys ------------------------------------------------------------------------------------------------

void TKxMemo::passKeyOn(QKeyEvent *e) {
  QPlainTextEdit::keyPressEvent(e);
  emit OnChange();
  MarkBrackets(CaretPosition());
}

void TKxMemo::tabKey() {
  QTextCursor c = textCursor();
  const QString selected = c.hasSelection() ? c.selection().toPlainText() : QString();
  if (!selected.contains(u'\n')) {
    // No selection, or one within a line: a TAB takes its place.
    c.insertText(QStringLiteral("\t"));
    setTextCursor(c);
  } else {
    // A TAB at the selection's start and after every line break in it but one that ends it; the text
    // stays selected.
    QString s = QStringLiteral("\t");
    s.reserve(selected.size() * 2);
    for (qsizetype i = 0; i < selected.size(); ++i) {
      s += selected.at(i);
      if (selected.at(i) == u'\n' && i + 1 < selected.size()) s += u'\t';
    }
    const int start = c.selectionStart();
    c.insertText(s);
    c.setPosition(start);
    c.setPosition(start + int(s.size()), QTextCursor::KeepAnchor);
    setTextCursor(c);
  }
  FDoWantTab = true;
  emit OnChange();
}

void TKxMemo::blockKey(QKeyEvent *e) {
  const bool ro = isReadOnly();
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  switch (e->key()) {
    case Qt::Key_Backspace:
      DeleteBlock();
      e->accept();
      return;
    case Qt::Key_Delete:
      if (shift) CutBlock();
      else DeleteBlock();
      e->accept();
      return;
    case Qt::Key_Tab:
      if (ro) break;
      IndentBlock();
      e->accept();
      return;
    case Qt::Key_Insert:
      if (ctrl) CopyBlock();
      else if (shift) PasteIntoBlock();
      e->accept();
      return;
    case Qt::Key_C:
      if (!ctrl) break;
      CopyBlock();
      e->accept();
      return;
    case Qt::Key_V:
      if (!ctrl) break;
      PasteIntoBlock();
      e->accept();
      return;
    case Qt::Key_X:
      if (!ctrl) break;
      CutBlock();
      e->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      passKeyOn(e);
      return;
    case Qt::Key_A:
    case Qt::Key_Z:
      // Select all, undo and redo; the letters typed alone are ignored like any other character.
      if (!ctrl) break;
      passKeyOn(e);
      return;
    default:
      break;
  }
  e->ignore();
}

void TKxMemo::keyPressEvent(QKeyEvent *e) {
  if (FBlock.Selected()) {
    blockKey(e);
    return;
  }
  if (e->key() == Qt::Key_Tab) {
    if (isReadOnly() || (e->modifiers() & Qt::ControlModifier)) {
      e->ignore();
      return;
    }
    tabKey();
    e->accept();
    return;
  }
  passKeyOn(e);
}

// --- mouse -----------------------------------------------------------------------------------------------

void TKxMemo::mousePressEvent(QMouseEvent *e) {
  const bool block = FAllowBlockSelection && (e->modifiers() & Qt::AltModifier);
  // An ordinary selection under the pointer would start dragging text instead of a block.
  if (block) collapseSelection();
  QPlainTextEdit::mousePressEvent(e);
  ResetBlockSelection();
  const TCaretPosition at = PositionAt(e->position().toPoint());
  if (block) {
    collapseSelection();
    FBlock.BeginDrag(at);
  }
  MarkBrackets(at);
}

void TKxMemo::mouseMoveEvent(QMouseEvent *e) {
  QPlainTextEdit::mouseMoveEvent(e);
  if (!FBlock.Selecting()) return;
  FBlock.DragTo(PositionAt(e->position().toPoint()));
  collapseSelection();
  viewport()->update();
}

void TKxMemo::mouseReleaseEvent(QMouseEvent *e) {
  QPlainTextEdit::mouseReleaseEvent(e);
  if (!FBlock.Selecting()) return;
  collapseSelection();
  FBlock.EndDrag();
  viewport()->update();
}

}  // namespace qrv
