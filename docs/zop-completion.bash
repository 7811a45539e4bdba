# Bash completion for zop (installed as share/bash-completion/completions/zop).
# Completes the commands, each command's options, the values of -c and --version, the
# command after zop help, and file names (.ico for --icon, folders for zop x -o). A test compares the options offered
# here with zop --help and the help of every command.

_zop() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "l lt t x a sfx help --version --help -h --self-check" -- "$cur"))
    return
  fi
  local cmd=${COMP_WORDS[1]} opts
  local pack="-m0 -m1 -m2 -m3 -m4 -m5 -mf- -s -s- -c -mo -mm -mc -mt -z -p -hp -v -vn -- -h --help"
  case $cmd in
    l | lt) opts="-p -h --help" ;;
    t) opts="-p --max-ppm-memory -h --help" ;;
    help)
      if [ "$COMP_CWORD" -eq 2 ] && [[ $cur != -* ]]; then
        COMPREPLY=($(compgen -W "l lt t x a sfx" -- "$cur"))
        return
      fi
      opts="-h --help" ;;
    x) opts="-o -p -y -n --max-ppm-memory -h --help" ;;
    a) opts="$pack --acl --stream" ;;
    sfx) opts="$pack -o --module --win64 --icon --version --admin --lang --lang-template --strict --check-script" ;;
    *) return ;;
  esac

  # After "--" only names follow.
  local i
  for ((i = 2; i < COMP_CWORD; i++)); do
    if [ "${COMP_WORDS[i]}" = "--" ] && [ "$cmd" = a -o "$cmd" = sfx ]; then
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
    fi
  done

  case $prev in
    -c)
      [ "$cmd" = a -o "$cmd" = sfx ] && COMPREPLY=($(compgen -W "lz ppm auto" -- "$cur"))
      return ;;
    --version)
      if [ "$cmd" = sfx ]; then
        compopt -o nospace 2>/dev/null
        COMPREPLY=($(compgen -W "FileVersion= ProductVersion= ProductName= CompanyName=
          FileDescription= LegalCopyright= OriginalFilename= InternalName= Comments=
          LegalTrademarks=" -- "$cur"))
      fi
      return ;;
    --icon)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -X '!*.[iI][cC][oO]' -- "$cur") $(compgen -d -- "$cur"))
      return ;;
    -o)
      compopt -o filenames 2>/dev/null
      if [ "$cmd" = x ]; then COMPREPLY=($(compgen -d -- "$cur")); else COMPREPLY=($(compgen -f -- "$cur")); fi
      return ;;
    -z | --module | --lang | --lang-template | --check-script)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    -p | -hp | -mo | -mm | -mc | -mt | -v | --acl | --stream | --max-ppm-memory)
      return ;;  # a password, a number, a size or an entry name
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _zop zop
