#pragma once

// Makes Qt's own texts (a text box's context menu, the buttons of a message box) Swedish,
// whatever the user's locale: the program speaks Swedish only.
void installSwedishTranslations();
