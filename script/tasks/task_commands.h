// The task commands: 95 starts or configures a task, 96 ends one, 97 reports one property of a task
// into a variable element. Task paths are names in the task tree, resolved against its current path.
#pragma once
#include <cstdint>

constexpr int kSlotTaskStart = 95;
constexpr int kSlotTaskEnd = 96;
constexpr int kSlotTaskInfo = 97;

// Command 95: id 0 the path (absent or empty: the current task); 1 and 2 the run flags (low byte);
// 3 the priority with its assignment operator (the run-again priority when 37 is present); 4-13 and
// 14-23 integer and real registers 1-10 (with a start label); 34 the start label, which creates a
// missing task; 35 a resume text; 37 asks for another pass in this frame. 0, or -1 after a report.
int CmdTaskStart();
// Command 96: ends the task of id 0's path or the current task ("SYSTEM" cannot end). Yields when the
// current task ended (itself or a group above it).
int CmdTaskEnd();
// Command 97: id 1 the result element; the property is the first present of ids 2, 3, 4, 5, 6, 9, 8,
// 11, 12, 13, 16, 17, 18, 7, then 10 and/or 19 (the resume text). A missing task stores 0, 0.0 or "".
int CmdTaskInfo();

// The priority that command 95 gives a task: its current priority (1 for a new task) with the
// operator applied. = takes the operand; += adds (saturating); -= subtracts, or gives 1 when the
// operand is at least the current value; *= multiplies (saturating) and gives 1 for a product of 0 or
// less; /= divides and gives 1 for a quotient of 0 or less, and keeps the value when the operand is 0.
// Other operator codes keep the value.
int64_t ApplyTaskPriorityOp(uint8_t op, int64_t current, int64_t operand);

void RegisterTaskCommands();
