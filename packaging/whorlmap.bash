# Completion of whorlmap's options and of the words they take, for bash.
# The option list is the one `whorlmap --help` prints; a test keeps the two
# the same.

_whorlmap()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        --output)
            # A picture or film file, or a folder: of the frames, or on the way to a file.
            _filedir '@(png|gif|webm)'
            return
            ;;
        --verify)
            # A picture file, or a folder on the way to one.
            _filedir png
            return
            ;;
        --counts)
            _filedir npy
            return
            ;;
        --render)
            COMPREPLY=($(compgen -W 'last density' -- "$cur"))
            return
            ;;
        --colours)
            COMPREPLY=($(compgen -W 'viridis magma inferno plasma cividis twilight turbo' -- "$cur"))
            return
            ;;
        --depth)
            COMPREPLY=($(compgen -W '8 16' -- "$cur"))
            return
            ;;
        --supersample)
            COMPREPLY=($(compgen -W '1 2 3 4' -- "$cur"))
            return
            ;;
        --background)
            COMPREPLY=($(compgen -W 'black white grey' -- "$cur"))
            return
            ;;
        --report)
            # A report file: CSV, or JSON by its name.
            _filedir '@(csv|json)'
            return
            ;;
        --colour)
            COMPREPLY=($(compgen -W 'lyapunov' -- "$cur"))
            return
            ;;
        --size)
            COMPREPLY=($(compgen -W '640x480 800x600 1024x768 1280x720 1920x1080 2560x1440 3840x2160' -- "$cur"))
            return
            ;;
        --join)
            # A folder of frames.
            _filedir -d
            return
            ;;
        --film)
            COMPREPLY=($(compgen -W 'a= r= view=' -- "$cur"))
            compopt -o nospace
            return
            ;;
        --speed | --sweeps | --threads | --seed | --view | --orbit | --f | --periodic | --gamma | --brightness | \
            --frames | --fps | --frame-range)
            # A number, a list of numbers or a formula: nothing to offer.
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version --size --fullscreen --speed --sweeps
            --output --threads --seed --quiet --view --orbit --f --colour --legend --report
            --periodic --marks --manifolds --explore --render --colours --gamma --brightness
            --background --supersample --depth --counts --verify --film --frames --fps --loop
            --frame-range --join' -- "$cur"))
        return
    fi

    # The first of the four numbers is a function number.
    local i positionals=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --size | --speed | --sweeps | --output | --threads | --seed | --view | --orbit | --f | --verify | \
                --colour | --report | --periodic | --render | --colours | --gamma | --brightness | --background | \
                --supersample | --depth | --counts | --film | --frames | --fps | --frame-range | --join) ((i++)) ;;
            --*) ;;
            *) ((positionals++)) ;;
        esac
    done
    if ((positionals == 0)); then
        COMPREPLY=($(compgen -W '1 2 3 4' -- "$cur"))
    fi
} &&
    complete -F _whorlmap whorlmap
