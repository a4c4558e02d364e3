#include "config/language.h"

namespace qmv::config {

void LoadLanguage() {
    // The captions come with the list screens; until then the built-in words stand.
}

}  // namespace qmv::config
