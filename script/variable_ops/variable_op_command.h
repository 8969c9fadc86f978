// Command 102 (variable operation) and command 103 (variable information): what scripts do to and
// learn about variables beyond the expression language. A is the variable and element of argument
// 0, B those of argument 1. Both return 0, or -1 after a failed fetch or a report.
#pragma once

constexpr int kSlotVariableOp = 102;
constexpr int kSlotVariableInfo = 103;

// Command 102. The first present of 6 (convert between number and text), 3 (take characters) and 2
// (delete characters) runs alone; otherwise every present one of 11 (widen), 12 (narrow), 7 and 9
// (ASCII upper/lower case), 8 and 10 (code page upper/lower case), 13 (resize), 14 (insert), 15
// (delete an element) and 16 (put variables back to their initial values) runs in that order.
// Characters are counted by the lead-byte table; 4 is the first character (from 1), 5 the count.
// The array operations work on one-dimensional user arrays (reserved variables are left alone); an
// index below 0 does nothing.
int CmdVariableOp();

// Command 103. The first present of 2 (type), 3 (width of the first character), 4 (dimension count),
// 5-12 (a dimension's size) and 13 (length in characters) runs alone; otherwise 14 (search from
// index 20 for the value of 17, 18 or 19), 15 (the smallest text from index 20 through 21; without
// 21 through the last element) and 16 (code of the first character) run when present. A search
// start below 0 counts as 0.
int CmdVariableInfo();

// Registers commands 102, 103 and 98 (text lines). Command 99 only fetches its arguments; the slot
// table binds it.
void RegisterVariableOpCommands();
