// The base library every role includes first: format strings, the dump
// serializer, source forms, object helpers, byte helpers and extensions of
// String, Date and Error, each a file of its own in scripts/libs/utils/.
// Like this file, its parts load before the logger, which rewrites none of them.
include('scripts/libs/json.js');
include('scripts/libs/source_form.js');
include('scripts/libs/utils/format.js');
include('scripts/libs/utils/dump.js');
include('scripts/libs/utils/builtins.js');
include('scripts/libs/utils/log_values.js');
include('scripts/libs/utils/objects.js');
include('scripts/libs/utils/parts.js');
include('scripts/libs/utils/bytes.js');
include('scripts/libs/utils/numbers.js');
include('scripts/libs/utils/diagnostics.js');
include('scripts/libs/utils/text_formats.js');
include('scripts/libs/utils/user_file.js');
