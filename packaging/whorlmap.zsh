#compdef whorlmap
# Completion of whorlmap's options and of the words they take, for zsh.
# The option list is the one `whorlmap --help` prints; a test keeps the two
# the same.

_arguments -s \
    '(- *)--help[show usage and options and end]' \
    '(- *)--version[show the version and end]' \
    '--size[screen size in pixels]:size (WxH):(640x480 800x600 1024x768 1280x720 1920x1080 2560x1440 3840x2160)' \
    '--fullscreen[fill the desktop]' \
    '--speed[sweeps per second, 0 as fast as possible]:sweeps per second' \
    '--sweeps[sweeps a picture draws]:sweeps' \
    '--output[draw without a window and write a PNG, or a film]:picture or film file, or folder of frames:_files -g "*.(png|gif|webm)(-.)"' \
    '--threads[threads of an --output picture]:threads' \
    '--seed[seed of the demo'\''s random pictures]:seed' \
    '--quiet[no progress report for --output]' \
    '--view[world window X0,Y0,X1,Y1]:world window' \
    '*--orbit[one more orbit started at X,Y]:start point X,Y' \
    '--f[the function f(x) as a formula, such as x^2]:formula of x' \
    '--colour[colour each orbit by its Lyapunov exponent]:colouring:(lyapunov)' \
    '--legend[the colours'\''s scale in a corner]' \
    '--report[write the orbits'\'' figures as CSV or JSON]:report file:_files -g "*.(csv|json)(-.)"' \
    '--periodic[find the periodic orbits of period 1 to P]:longest period' \
    '--marks[draw the periodic orbits'\'' markers into the --output picture]' \
    '--manifolds[the hyperbolic periodic orbits'\'' manifolds]' \
    '--explore[explore the picture with the mouse and the keys]' \
    '--render[each pixel the last orbit'\''s colour, or the hits as light]:mode:(last density)' \
    '--colours[density: the orbits along a colour map]:colour map:(viridis magma inferno plasma cividis twilight turbo)' \
    '--gamma[density: the tone curve'\''s gamma]:gamma' \
    '--brightness[density: the light'\''s scale]:brightness' \
    '--background[density: the colour no point reaches]:colour (#rrggbb):(black white grey)' \
    '--supersample[density: N x N cells a pixel]:cells a side:(1 2 3 4)' \
    '--depth[density: bits a sample in the PNG]:bits:(8 16)' \
    '--counts[density: also write the hits as .npy]:counts file:_files -g "*.npy(-.)"' \
    '(- *)--verify[draw a saved picture again from its recipe and compare]:picture file:_files -g "*.png(-.)"' \
    '--film[draw a film as a, r or the view move]:what moves (a=A0\:A1,r=R0\:R1,view=...)' \
    '--frames[the film'\''s frames]:frames' \
    '--fps[the film'\''s frames a second]:frames a second' \
    '--loop[the film goes there and back]' \
    '--frame-range[draw only frames K to L into a folder]:frames K\:L' \
    '--join[join a folder of frames into the --output film]:folder of frames:_files -/' \
    '1:function number:((1\:sqrt\|x\| 2\:\|x\|^\(1/11\) 3\:\|x\|-1 4\:\|x\|-1))' \
    '2:a value (radians)' \
    '3:radius' \
    '4:number of orbits'
