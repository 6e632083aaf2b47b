// The question before the program ends with the Internet closed. Its modal
// loop goes on dispatching to the main window, so another close can arrive
// while it is open; that one must not open a second question.
#pragma once

// Asks "Вы действительно хотите отключить фильтрацию внешнего трафика?" and
// returns the answer (IDYES or IDNO).
int AskCloseQuestion();

bool CloseQuestionOpen();

// Brings the open question to the front, where a second "Выход" looks for it.
void BringCloseQuestionToFront();
