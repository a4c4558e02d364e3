// The six replaceable words of "lang.ini" and the captions rendered from them.
#pragma once

namespace qmv::config {

// Reads "lang.ini" next to the program and renders the button and question captions.
void LoadLanguage();

}  // namespace qmv::config
