#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

// Line icons drawn with the painter, so they take any colour and stay sharp at any size.
enum class AppIcon {
    CheckCircle, InfoOutline, ErrorOutline, WarningTriangle, ShieldOutline, Key, Link, Copy,
    Close, Eye, EyeOff, Fingerprint, LockOpen, Document, OpenInNew, ArrowBack,
    // Record views
    Archive, Check, Clock, Delete, EditNote, Folder, Fullscreen, Globe, MoreVertical, Notes, Person,
    QrCode, Star, StarOutline, ShortText, ChevronRight, QrScanner, Paste, Inbox, BackupRestore,
    // Record editor
    Business, Password, Settings, Edit, EditOff, Add, Dice, Refresh, Lock, Search, Tune, Ruler, ArrowDropDown,
    MoreHoriz, CircleOutline,
    // App lock
    Face,
    // QR scanner
    Camera, PhotoLibrary, FlashOn, FlashOff,
    // Settings
    Palette, Language, Rotate, Upload, Download, Exchange, Eraser, Share, SignOut, SignIn, UserRemove, Chip,
    Heartbeat, Clipboard, Layers, Comment, Rocket, Moon, Sun, Desktop, Table, Keyboard, Hourglass
};

class AppIcons
{
public:
    // Draws `icon` into `box` (square; drawn on a 24-unit grid) in `color`.
    static void paint(QPainter& painter, AppIcon icon, const QRectF& box, const QColor& color);
    // The icon at one and two device pixels a unit. Made once per icon, colour and size and
    // shared after that (a list builds one per row as it scrolls or filters).
    static QIcon icon(AppIcon icon, const QColor& color, int size = 24);
    // The icon on a circle of its colour's faint tint, `diameter` across (a dialog's badge).
    static QPixmap badge(AppIcon icon, const QColor& color, int diameter, int iconSize);
};
