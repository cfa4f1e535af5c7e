// The script side of the Socket class: the computer's name, asked once.
Socket.hostName = Socket.getHostName();
