// How KavroTVPlus hands the barrage tool its one argument, "http://host:port|room|token":
// in this environment variable, so that the login token never shows on a command
// line. A start by hand may still pass the same text as the first argument.
#pragma once

#define BARRAGE_ARG_ENV "KAVRO_BARRAGE_ARG"
