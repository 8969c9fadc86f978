// The declaration commands (slots 25 real, 50 integer, 92 string) and the assignment (slot 53).
#pragma once

// A declaration evaluates its first record in declaration mode (the variable and its sizes), then its
// second record as the initial value of its type, and gives the variable that shape with every
// element set to the value. 0, or -1 after a fatal report.
int CmdDeclareReal();
int CmdDeclareInt();
int CmdDeclareString();

// The assignment: record 0 names the target (its operator code is the assignment operator), record 1
// is the value. The target's reference is taken before the value is evaluated. A whole-variable
// target refills the array; an element gets the operator of its type; a text element takes = and +=
// (+= leaves it unchanged when the joined text would reach 4096 bytes); reserved numbers follow their
// write rules. 0, or -1 after a fatal report (101140 for an operator or type that cannot be assigned).
int CmdAssign();

// Registers the four handlers for their slots.
void RegisterVariableCommands();
