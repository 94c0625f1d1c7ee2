// Column widths of a table that ended: its cells go into a grid of rows
// and columns (spans widen the columns they cover), percentages and the
// table's width share the room, a table too wide for its room shrinks
// towards its minima. What comes out is each column's final width (its
// maximum and minimum equal once shrunk) and whether cells must be laid
// out again. Runs on the browser thread under the layout lock.
#include <cstdint>
#include <vector>

#include "layout/lotable.h"

namespace {

// Upper bound, in either direction, for the column widths that leave LO_SettleColumnWidths. It is
// applied once at the end, so the steps before it work with unclamped values.
constexpr long kMaxLength = 100000;

// A scale of zero or less counts as 1, so the allowance LO_TableTotals adds for a table without
// borders does not vanish.
int32_t ScaleX(ViewContext* context) { return context->convertPixX > 0 ? context->convertPixX : 1; }

int32_t Clamped(int64_t v) {
  return static_cast<int32_t>(v > kMaxLength ? kMaxLength : v < -kMaxLength ? -kMaxLength : v);
}

}  // namespace

// Sums the bare maxima of columns from to from + count - 1, without spacing, so callers that
// compare the sum with a cell's width add (count - 1) * s themselves. The range must lie inside
// columnList.
int32_t LO_ColumnsMax(const LO_TablePlan* t, int32_t from, int32_t count) {
  int64_t sum = 0;
  for (int32_t i = from; i < from + count; ++i) sum += t->columnList[static_cast<size_t>(i)].maxWidth;
  return static_cast<int32_t>(sum);
}
int32_t LO_ColumnsMin(const LO_TablePlan* t, int32_t from, int32_t count) {
  int64_t sum = 0;
  for (int32_t i = from; i < from + count; ++i) sum += t->columnList[static_cast<size_t>(i)].minWidth;
  return static_cast<int32_t>(sum);
}

// C columns have C + 1 spacings: one goes with each column in the loop, the last is added after
// it. Columns with maxima 50 and 70, spacing 2 and side borders of 1 give 50 + 70 + 6 + 2 = 128.
// Nothing is cached, so this must be called again after the column list changes.
void LO_TableTotals(ViewContext* context, LO_TablePlan* t, int32_t s, int32_t* M, int32_t* N) {
  int64_t m = 0, n = 0;
  for (const LO_PlanColumn& c : t->columnList) {
    m += c.maxWidth + s;
    n += c.minWidth + s;
  }
  const LO_Table& te = t->table->table;
  m += s + te.borderLeft + te.borderRight;
  n += s + te.borderLeft + te.borderRight;
  // Mode 0 still takes two scaled pixels of width; mode -1, an explicit BORDER=0, takes none.
  if (t->borderMode == 0) {
    m += 2 * ScaleX(context);
    n += 2 * ScaleX(context);
  }
  *M = static_cast<int32_t>(m);
  *N = static_cast<int32_t>(n);
}

namespace {

// Puts each cell in the first free slot of its row and marks the slots it covers, so that cells of
// later rows step past them. Spans are cut to the grid here, and the later passes index columns by
// these cut spans. A spanning cell sees the widths that earlier spanning cells have already
// raised, so the order of the walk affects the result.
void FillGrid(LO_TablePlan* t, LO_TableGrid& g, std::vector<LO_PlacedCell>& placed, int32_t s) {
  int32_t r = 0;
  for (LO_PlanRow* row = t->firstRow; row && r < g.rows; row = row->next, ++r) {
    g.rowRecords.push_back(row);
    int32_t col = 0;
    for (LO_PlanCell* c = row->firstCell; c; c = c->next) {
      while (col < g.columns && (g.at(r, col).cell || g.at(r, col).spanned)) ++col;
      // Cells that find no free column are not added to placed, and the width passes after this
      // one do not see them.
      if (col >= g.columns) break;
      // A rowspan of 5 starting in row 3 of a 5-row grid becomes 2. When the cut leaves a single
      // row, the sharing for spanning cells below is skipped, so the height the cell needs goes
      // straight to its row.
      if (r + c->rowspan > g.rows) {
        c->rowspan = g.rows - r;
        if (c->rowspan == 1 && c->heightNeeded > t->rowSizes[static_cast<size_t>(r)].height)
          t->rowSizes[static_cast<size_t>(r)].height = c->heightNeeded;
      }
      if (col + c->colspan > g.columns) c->colspan = g.columns - col;
      g.at(r, col).cell = c;
      for (int32_t i = 0; i < c->rowspan; ++i)
        for (int32_t j = 0; j < c->colspan; ++j)
          if (i || j) g.at(r + i, col + j).spanned = true;
      placed.push_back(LO_PlacedCell{c, r, col});
      if (c->colspan > 1) {
        int32_t span = c->colspan;
        int32_t S = LO_ColumnsMax(t, col, span) + (span - 1) * s;
        // The spacings inside the span count as room the cell already has. A cell with maximum 200
        // over columns of 50 and 100 with spacing 10 finds S = 160 and lacks 40: the first column
        // gets 40 * 50 / 160 = 12, the last the remaining 28, and 62 + 10 + 128 = 200.
        if (S < c->maxWidth) {
          int32_t diff = c->maxWidth - S, given = 0;
          int32_t base = S > 0 ? S : 1;
          for (int32_t j = 0; j < span - 1; ++j) {
            LO_PlanColumn& k = t->columnList[static_cast<size_t>(col + j)];
            int32_t share = static_cast<int32_t>(static_cast<int64_t>(diff) * k.maxWidth / base);
            k.maxWidth += share;
            given += share;
          }
          t->columnList[static_cast<size_t>(col + span - 1)].maxWidth += diff - given;
        }
        int32_t Smin = LO_ColumnsMin(t, col, span) + (span - 1) * s;
        if (Smin < c->minWidth) {
          int32_t diff = c->minWidth - Smin, given = 0;
          int32_t base = Smin > 0 ? Smin : 1;
          for (int32_t j = 0; j < span - 1; ++j) {
            LO_PlanColumn& k = t->columnList[static_cast<size_t>(col + j)];
            int32_t share = static_cast<int32_t>(static_cast<int64_t>(diff) * k.minWidth / base);
            // A share may not lift a column's minimum above its maximum; what is cut off falls to
            // the last column. With minima 20 and 30, no spacing and 100 needed, the first share
            // is 20, but a maximum of 30 cuts it to 10 and the last column gets 40.
            if (k.minWidth + share > k.maxWidth) share = k.maxWidth - k.minWidth > 0 ? k.maxWidth - k.minWidth : 0;
            k.minWidth += share;
            given += share;
          }
          LO_PlanColumn& last = t->columnList[static_cast<size_t>(col + span - 1)];
          last.minWidth += diff - given;
          // The last column takes its remainder uncapped, so its maximum has to follow to keep
          // minimum <= maximum.
          if (last.maxWidth < last.minWidth) last.maxWidth = last.minWidth;
        }
      }
      if (c->rowspan > 1) {
        LO_PlanRowSize& first = t->rowSizes[static_cast<size_t>(r)];
        // With a row vAlign of 5 the row grows by as much as the baseline moves: height 20 and
        // baseline 12 become 26 and 18 for a cell baseline of 18. For other values the height
        // stays and the baseline is held within it.
        if (c->baseline > first.baseline) {
          if (row->vAlign == 5) first.height += c->baseline - first.baseline;
          first.baseline = c->baseline;
          if (first.baseline > first.height) first.baseline = first.height;
        }
        int64_t S = 0;
        for (int32_t i = 0; i < c->rowspan; ++i) S += t->rowSizes[static_cast<size_t>(r + i)].height;
        S += static_cast<int64_t>(c->rowspan - 1) * s;
        // Missing height is shared in proportion to the rows' heights, the last row taking the
        // rounding: rows of 20 and 30 without spacing, under a cell needing 100, become 40 and 60.
        if (S < c->heightNeeded) {
          int64_t diff = c->heightNeeded - S, given = 0;
          for (int32_t i = 0; i < c->rowspan - 1; ++i) {
            LO_PlanRowSize& k = t->rowSizes[static_cast<size_t>(r + i)];
            int64_t share = S > 0 ? diff * k.height / S : 0;
            k.height += static_cast<int32_t>(share);
            given += share;
          }
          t->rowSizes[static_cast<size_t>(r + c->rowspan - 1)].height += static_cast<int32_t>(diff - given);
        }
      }
      col += c->colspan;
    }
  }
}

// Works in two stages: first it finds a table width at which the cells' maxima fit their
// percentages, then it rebuilds the column maxima from that width. Column minima are left alone.
// Cells without a percentage get one written into their record on the way, in rows that have
// percentage cells.
void PercentColumnWidths(LO_TablePlan* t, LO_TableGrid& g, std::vector<LO_PlacedCell>& placed, int32_t s, int32_t M,
                         int32_t N) {
  int32_t C = g.columns;
  int64_t target = M;
  std::vector<std::vector<LO_PlanCell*>> byRow(g.rowRecords.size());
  for (const LO_PlacedCell& p : placed) byRow[static_cast<size_t>(p.row)].push_back(p.cell);
  for (size_t r = 0; r < g.rowRecords.size(); ++r) {
    LO_PlanRow* row = g.rowRecords[r];
    const std::vector<LO_PlanCell*>& cells = byRow[r];
    if (!row->hasPercentCells) {
      int64_t sum = 0;
      for (LO_PlanCell* c : cells) sum += c->maxWidth;
      if (sum > target) target = sum;
      continue;
    }
    // One percent is held back for each column, so with 4 columns 96 are free to hand out. Past
    // 100 columns nothing is free and the reserve shrinks to 100 / C.
    double pool = C > 100 ? 0.0 : 100.0 - C;
    double floor = C > 100 ? 100.0 / C : 1.0;
    int64_t othersMax = 0;
    int32_t others = 0;
    for (LO_PlanCell* c : cells) {
      if (c->widthPercent <= 0) {
        othersMax += c->maxWidth;
        ++others;
        continue;
      }
      int32_t allowance = static_cast<int32_t>(floor * c->colspan);
      if (allowance < 1) allowance = 1;
      // A cell can take its own reserve plus what is left in the pool. In 4 columns, 70% leaves 96
      // - 69 = 27, so a following 50% is cut to 27 + 1 = 28 and the pool is empty.
      if (c->widthPercent > pool + allowance) {
        c->widthPercent = static_cast<int32_t>(pool + allowance);
        pool = 0;
      } else {
        pool -= c->widthPercent - allowance;
      }
      if (c->widthPercent > 0) {
        // The table width at which this cell's maximum equals its percentage: a maximum of 60 at
        // 25% implies 240. The largest such width wins.
        int64_t implied = static_cast<int64_t>(c->maxWidth) * 100 / c->widthPercent;
        if (implied > target) target = implied;
      }
    }
    double left = pool;
    int32_t seen = 0;
    for (LO_PlanCell* c : cells) {
      if (c->widthPercent > 0) continue;
      ++seen;
      double share = seen == others ? left : (othersMax > 0 ? left * c->maxWidth / static_cast<double>(othersMax) : 0);
      left -= share;
      if (left < 0) left = 0;
      // The cell gets its share of the pool plus the percent reserved for each of its columns.
      // Since colspan is at least 1, the division below cannot be by zero.
      c->widthPercent = static_cast<int32_t>(share) + c->colspan;
      int64_t implied = static_cast<int64_t>(c->maxWidth) * 100 / c->widthPercent;
      if (implied > target) target = implied;
    }
  }
  // A width given for the table replaces the computed one, unless the minima do not fit in it.
  if (t->width > 0 && t->width >= N) target = t->width;
  int64_t T = target;
  // The maxima restart from the minima, since the old ones would hide the percentages.
  // Single-column cells then set them, and spanning cells come second because they add just what
  // those columns still lack.
  for (LO_PlanColumn& c : t->columnList) c.maxWidth = c.minWidth > 1 ? c.minWidth : 1;
  for (const LO_PlacedCell& p : placed) {
    LO_PlanCell* c = p.cell;
    if (c->colspan != 1) continue;
    int64_t want = c->widthPercent > 0 ? T * c->widthPercent / 100 : c->maxWidth;
    if (want < c->minWidth) want = c->minWidth;
    LO_PlanColumn& col = t->columnList[static_cast<size_t>(p.column)];
    if (want > col.maxWidth) col.maxWidth = static_cast<int32_t>(want);
  }
  for (const LO_PlacedCell& p : placed) {
    LO_PlanCell* c = p.cell;
    if (c->colspan == 1) continue;
    int64_t want = c->maxWidth;
    if (c->widthPercent > 0 && T * c->widthPercent / 100 >= c->minWidth) want = T * c->widthPercent / 100;
    int64_t S = LO_ColumnsMax(t, p.column, c->colspan) + static_cast<int64_t>(c->colspan - 1) * s;
    if (S < want) {
      int64_t diff = want - S, given = 0;
      for (int32_t j = 0; j < c->colspan - 1; ++j) {
        LO_PlanColumn& k = t->columnList[static_cast<size_t>(p.column + j)];
        int64_t share = S > 0 ? diff * k.maxWidth / S : 0;
        k.maxWidth += static_cast<int32_t>(share);
        given += share;
      }
      t->columnList[static_cast<size_t>(p.column + c->colspan - 1)].maxWidth += static_cast<int32_t>(diff - given);
    }
  }
}

// Shares the room between minimum and available among the columns in
// proportion to their maxima, in rounds, never past a column's maximum.
void ShrinkColumns(LO_TablePlan* t, int32_t s, int32_t W, int32_t M, int32_t N) {
  size_t C = t->columnList.size();
  std::vector<int64_t> width(C);
  for (size_t i = 0; i < C; ++i) width[i] = t->columnList[i].minWidth;
  // The caller comes here with N < W < M. Spacing and borders are in both W and N, so E is pure
  // column room to hand out above the minima.
  int64_t E = W - N;
  std::vector<bool> growing(C, true);
  for (int round = 0; round < 10 && E >= 1; ++round) {
    int64_t B = M;
    if (round > 0) {
      B = static_cast<int64_t>(C + 1) * s;
      for (size_t i = 0; i < C; ++i)
        if (growing[i]) B += t->columnList[i].maxWidth;
    }
    if (B <= 0) break;
    bool hit = false;
    int64_t given = 0;
    size_t last = C;
    for (size_t i = 0; i < C; ++i)
      if (growing[i]) last = i;
    for (size_t i = 0; i < C; ++i) {
      if (!growing[i]) continue;
      int64_t max = t->columnList[i].maxWidth;
      int64_t share = max * E / B;
      // The last growing column takes the rounding remainder, but not once a column has reached
      // its maximum: then what is left goes into another round. With minima 30 and 20, maxima 35
      // and 200, W = 110, M = 235 and N = 50, round one gives 5 and 51, and round two gives the
      // remaining 4 to the second column, ending at 35 and 75.
      if (i == last && !hit) share = E - given;
      if (width[i] + share >= max) {
        share = max - width[i];
        hit = true;
      }
      if (share < 0) share = 0;
      width[i] += share;
      given += share;
    }
    E -= given;
    if (!hit) break;
    for (size_t i = 0; i < C; ++i) growing[i] = width[i] < t->columnList[i].maxWidth;
  }
  for (size_t i = 0; i < C && E > 0; ++i) {
    int64_t room = t->columnList[i].maxWidth - width[i];
    int64_t give = i == C - 1 ? E : (room < E ? room : E);
    if (give < 0) give = 0;
    width[i] += give;
    E -= give;
  }
  // Equal maximum and minimum mark the width as settled for whoever reads the columns next.
  for (size_t i = 0; i < C; ++i) {
    t->columnList[i].maxWidth = static_cast<int32_t>(width[i]);
    t->columnList[i].minWidth = static_cast<int32_t>(width[i]);
  }
}

}  // namespace

bool LO_SettleColumnWidths(ViewContext* context, LO_DocState* state, LO_TablePlan* t, LO_TableGrid& g,
                           std::vector<LO_PlacedCell>& placed, int32_t s, bool* roomUsed) {
  // The grid comes first because spanning cells raise column widths, and the totals must include
  // that.
  FillGrid(t, g, placed, s);
  int32_t M, N;
  LO_TableTotals(context, t, s, &M, &N);
  bool relayout = false;
  if (t->hasPercentWidthCells && t->fixedColumns <= 0) {
    PercentColumnWidths(t, g, placed, s, M, N);
    LO_TableTotals(context, t, s, &M, &N);
    relayout = true;
  }
  int32_t W = state->width - state->leftMargin - state->rightInset;
  if (t->width > 0) W = t->width;
  // In a state of kind 2 or 3 whose width is not fixed, the room does not squeeze the table; there
  // it shrinks just for a width of its own.
  bool stateFixed = !(state->kind == 2 || state->kind == 3) || state->widthFixed;
  bool mayShrink = (t->width > 0 || stateFixed) && t->fixedColumns <= 0;
  // Whether the widths came from the room the table stands in, not only
  // from its content and its own numbers.
  *roomUsed = t->widthOfRoom || t->columnsGiven;
  // Even the minima fill the room, so the columns stop at them and the table may end wider than W.
  if (N >= W) {
    for (LO_PlanColumn& c : t->columnList) c.maxWidth = c.minWidth;
    relayout = true;
    if (t->width <= 0 || t->widthOfRoom) *roomUsed = true;
  } else if (M > W && mayShrink) {
    ShrinkColumns(t, s, W, M, N);
    relayout = true;
    if (t->width <= 0 || t->widthOfRoom) *roomUsed = true;
  }
  LO_TableTotals(context, t, s, &M, &N);
  // A table narrower than its given width is stretched in proportion to the column maxima. Width
  // 300 with maxima 100 and 50, no spacing or borders: 150 are missing, the first column gets 100,
  // the last 50. The minima follow just for an absolute width. The grid must have at least one
  // column here.
  if (t->width > 0 && M < t->width) {
    int64_t sumMax = LO_ColumnsMax(t, 0, g.columns), sumMin = LO_ColumnsMin(t, 0, g.columns);
    int64_t dM = t->width - M, dN = t->width - N, givenM = 0, givenN = 0;
    for (int32_t i = 0; i < g.columns - 1; ++i) {
      LO_PlanColumn& c = t->columnList[static_cast<size_t>(i)];
      int64_t a = sumMax > 0 ? dM * c.maxWidth / sumMax : 0;
      c.maxWidth += static_cast<int32_t>(a);
      givenM += a;
      if (t->absoluteWidth && dN > 0) {
        int64_t b = sumMin > 0 ? dN * c.minWidth / sumMin : 0;
        c.minWidth += static_cast<int32_t>(b);
        givenN += b;
      }
    }
    LO_PlanColumn& last = t->columnList[static_cast<size_t>(g.columns - 1)];
    last.maxWidth += static_cast<int32_t>(dM - givenM);
    if (t->absoluteWidth && dN > 0) last.minWidth += static_cast<int32_t>(dN - givenN);
    relayout = true;
  }
  for (LO_PlanColumn& c : t->columnList) {
    c.maxWidth = Clamped(c.maxWidth);
    c.minWidth = Clamped(c.minWidth);
  }
  return relayout;
}
