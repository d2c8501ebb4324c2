#ifndef KROVEVE_RUN_BANNER_H_
#define KROVEVE_RUN_BANNER_H_

// The banner line, the first thing on the console.
inline constexpr const char* kBanner =
    "KRO!VEVE " KROVEVE_VERSION " - menu trees for the file lister";

#endif  // KROVEVE_RUN_BANNER_H_
