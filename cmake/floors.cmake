# The floors, declared once: CMakeLists.txt makes a static library of each from this, and
# scripts/check_floors.sh reads it for its check of every include.
#
# Levels from the ground up; the floors of one level are siblings (none includes another).
set(ZOP_FLOOR_LEVELS
  core
  fsys
  crypto
  codec
  "archive unpack encode"
  "extract script"
  "pack shell installer"
  console
)
# The floors each floor includes, all on lower levels. Its library links exactly these;
# its compiler sees them and what they include in turn, nothing else.
set(ZOP_FLOOR_core_USES)
set(ZOP_FLOOR_fsys_USES core)
set(ZOP_FLOOR_crypto_USES core fsys)
set(ZOP_FLOOR_codec_USES core)
set(ZOP_FLOOR_archive_USES core fsys crypto)
set(ZOP_FLOOR_unpack_USES core fsys codec)
set(ZOP_FLOOR_encode_USES core fsys codec)
set(ZOP_FLOOR_extract_USES core fsys crypto archive unpack)
set(ZOP_FLOOR_script_USES core fsys archive)
set(ZOP_FLOOR_pack_USES core fsys crypto archive encode)
set(ZOP_FLOOR_shell_USES core fsys crypto archive extract script)
set(ZOP_FLOOR_installer_USES core fsys)
set(ZOP_FLOOR_console_USES core fsys crypto archive extract script pack installer)
# Floors of one kind of build only: the host tool's, and the module's (the Windows GUI).
set(ZOP_HOST_FLOORS encode pack installer console)
set(ZOP_MODULE_FLOORS shell)
