# Writes ../viewcontroller.ui, the editor page scene (run from Lumaroo/ui, then format it with
# `xmllint --format`). The .ui is the source of truth once written; Qt Designer edits it as well.
def prop(name, inner, stdset=True):
    attr = '' if stdset else ' stdset="0"'
    return f'<property name="{name}"{attr}>{inner}</property>'
def s(t): return f'<string>{t}</string>'
def size(w,h): return f'<size><width>{w}</width><height>{h}</height></size>'
def widget(cls, name, props=(), children='', layout=None):
    body=''.join(props)
    if layout: body+=layout
    body+=children
    return f'<widget class="{cls}" name="{name}">{body}</widget>'
def item(w): return f'<item>{w}</item>'
def spacer(name, horiz=True):
    o='Qt::Horizontal' if horiz else 'Qt::Vertical'
    return f'<item><spacer name="{name}"><property name="orientation"><enum>{o}</enum></property><property name="sizeHint" stdset="0"><size><width>0</width><height>0</height></size></property></spacer></item>'
def lay(cls, name, items, margins=None, spacing=None):
    p=''
    if margins is not None:
        for m in ('leftMargin','topMargin','rightMargin','bottomMargin'):
            p+=prop(m, f'<number>{margins}</number>')
    if spacing is not None: p+=prop('spacing', f'<number>{spacing}</number>')
    return f'<layout class="{cls}" name="{name}">{p}{"".join(items)}</layout>'

def caption(name, hidden=False):
    ps=[prop('wordWrap','<bool>true</bool>')]
    if hidden: ps.append(prop('visible','<bool>false</bool>'))
    return widget('CaptionLabel', name, ps)

def preview(name, w, h, grid_items, label):
    ps=[prop('minimumSize', size(w,h)), prop('maximumSize', size(w,h)),
        prop('cornerRadius','<double>22</double>',False), prop('masksToBounds','<bool>true</bool>',False),
        prop('accessibleName', s(label))]
    return widget('PhotoView', name, ps, layout=lay('QGridLayout', name+'Layout', grid_items, margins=10))

def gi(w, r, c, align): return f'<item row="{r}" column="{c}" alignment="{align}">{w}</item>'
TL='Qt::AlignLeft|Qt::AlignTop'; TR='Qt::AlignRight|Qt::AlignTop'; BL='Qt::AlignLeft|Qt::AlignBottom'; BR='Qt::AlignRight|Qt::AlignBottom'; C='Qt::AlignCenter'

small = preview('ImageView',170,170,[gi(caption('lblUpperLeftSmall'),0,0,TL), gi(caption('lblLowerLeftSmall'),1,0,BL),
                                     gi(caption('lblUpperRightSmall'),0,1,TR), gi(caption('lblLowerRightSmall'),1,1,BR)], 'Small widget preview')
medium = preview('ImageViewMedium',364,170,[gi(caption('TextOverlayLabelMedium',True),0,0,TL), gi(caption('TextOverlayLabelMedium1',True),0,2,TR),
                                            gi(caption('TextOverlayCenter'),1,1,C),
                                            gi(caption('TextOverlayLabelMedium2',True),2,0,BL), gi(caption('TextOverlayLabelMedium3',True),2,2,BR)], 'Medium widget preview')
large = preview('ImageVIewLarge',364,382,[gi(caption('TextOverlayLabelLarge'),0,0,TL), gi(caption('TextOverlayLabelLarge1'),0,1,TR),
                                          gi(caption('TextOverlayLabelLarge2'),1,0,BL), gi(caption('TextOverlayLabelLarge3'),1,1,BR)], 'Large widget preview')

def button(name, text, extra=(), cls='DesignableButton'):
    return widget(cls, name, [prop('text', s(text))]+list(extra))
def sizebutton(gname, bname, text, key):
    b = widget('QPushButton', bname, [prop('text', s(text)), prop('flat','<bool>true</bool>'),
               prop('minimumSize', size(96,36)), prop('shortcut', s(key)),
               prop('toolTip', s(f'{text} widget ({key})'))])
    return widget('GradientView', gname, [prop('cornerRadius','<double>18</double>',False)],
                  layout=lay('QHBoxLayout', gname+'Layout', [item(b)], margins=0))
def posbutton(name, icon, tip):
    return widget('QPushButton', name, [prop('icon', f'<iconset resource="../assets/lumaroo.qrc"><normaloff>:/icons/{icon}</normaloff></iconset>'),
        prop('iconSize', size(40,40)), prop('flat','<bool>true</bool>'), prop('minimumSize', size(52,52)),
        prop('toolTip', s(tip)), prop('accessibleName', s(tip))])

header = lay('QHBoxLayout','headerLayout',[
    item(button('btnPreview','How it works',[prop('toolTip', s('How to use Lumaroo (F1)')), prop('shortcut', s('F1'))])),
    spacer('headerSpacerLeft'),
    item(widget('QLabel','lblTitle',[prop('text', s('Lumaroo')), prop('styleSheet', s('font-size: 20pt; font-weight: 600;'))])),
    spacer('headerSpacerRight'),
    item(widget('QPushButton','icnSetting',[prop('text', s('⚙')), prop('toolTip', s('More (Ctrl+,)')), prop('accessibleName', s('More')),
         prop('shortcut', s('Ctrl+,')), prop('flat','<bool>true</bool>'), prop('styleSheet', s('font-size: 18pt;'))]))])

sizes = lay('QHBoxLayout','sizeLayout',[spacer('sizeSpacerLeft'),
    item(sizebutton('gradientSmall','btnSmall','Small','Ctrl+1')),
    item(sizebutton('gradientMedium','btnMedium','Medium','Ctrl+2')),
    item(sizebutton('gradientLarge','btnLarge','Large','Ctrl+3')),
    spacer('sizeSpacerRight')], spacing=8)

sizeSlider = widget('SegmentedControl','SizeSlider',[prop('segments','<stringlist><string>Small</string><string>Medium</string><string>Large</string></stringlist>'),
                    prop('visible','<bool>false</bool>')])

previews = lay('QHBoxLayout','previewLayout',[spacer('previewSpacerLeft'), item(small), item(medium), item(large), spacer('previewSpacerRight')])

photoRow = lay('QHBoxLayout','photoLayout',[
    item(button('SelectImageButton','Select Photo',[prop('minimumSize', size(0,40)), prop('shortcut', s('Ctrl+O')), prop('toolTip', s('Choose a photo for this slot (Ctrl+O)')),
         prop('cornerRadius','<double>20</double>',False)])),
    item(button('DeleteImageButton','Delete Photo',[prop('minimumSize', size(0,40)), prop('toolTip', s('Remove the photo, its text and position'))]))], spacing=8)

textRow = lay('QHBoxLayout','textLayout',[
    item(widget('QLineEdit','TextOverlayTextbox',[prop('minimumSize', size(0,40)), prop('accessibleName', s('Overlay message'))])),
    item(button('DeleteTextButton','Delete Text',[prop('minimumSize', size(0,40)), prop('toolTip', s('Remove the text and its position'))]))], spacing=8)

positions = widget('QWidget','viewPositions',[prop('accessibleName', s('Text position'))], layout=lay('QHBoxLayout','viewPositionsLayout',[
    spacer('positionsSpacerLeft'),
    item(posbutton('btnBottomLeft','icnBottomLeft','Bottom left')),
    item(posbutton('btnTopLeft','icnTopLeft','Top left')),
    item(posbutton('btnTopRight','icnTopRIght','Top right')),
    item(posbutton('btnBottomRight','icnBottomRight','Bottom right')),
    item(posbutton('btnRandom','icnRandom','Random corner, new every 10 minutes')),
    spacer('positionsSpacerRight')], margins=0, spacing=6))

centerLabel = widget('QLabel','CenterPositionLabel',[prop('text', s('The medium widget always shows the text in the middle.')),
    prop('alignment','<set>Qt::AlignCenter</set>'), prop('wordWrap','<bool>true</bool>'), prop('visible','<bool>false</bool>')])
posSlider = widget('SegmentedControl','PositionSlider',[prop('segments','<stringlist><string>Bottom Left</string><string>Bottom Right</string><string>Top Left</string><string>Top Right</string><string>Random</string></stringlist>'),
    prop('visible','<bool>false</bool>')])
howTo = widget('QLabel','HowToLabel',[prop('text', s('Each page holds one photo. Swipe, or press Alt+Right and Alt+Left, to move between them.')),
    prop('alignment','<set>Qt::AlignCenter</set>'), prop('wordWrap','<bool>true</bool>')])
nav = lay('QHBoxLayout','navLayout',[
    item(button('LastImageButton','Previous Photo',[prop('minimumSize', size(0,40)), prop('toolTip', s('Back to the previous photo (Alt+Left)'))])),
    item(widget('PageControl','PageControlView',[prop('minimumSize', size(80,26))])),
    item(button('AddNewImageButton','Next Photo',[prop('minimumSize', size(0,40)), prop('toolTip', s('Add another photo (Alt+Right)'))]))], spacing=8)

content = widget('QWidget','contentView',[prop('maximumSize', size(560,16777215))], layout=lay('QVBoxLayout','contentLayout',[
    item(header), item(sizes), item(sizeSlider), item(previews), item(photoRow),
    item(textRow), item(positions), item(centerLabel), item(posSlider), spacer('contentSpacer', False), item(howTo), item(nav)],
    margins=20, spacing=14))

scroll = widget('QScrollArea','scrollViewContent',[prop('frameShape','<enum>QFrame::NoFrame</enum>'), prop('widgetResizable','<bool>true</bool>'),
    prop('alignment','<set>Qt::AlignHCenter|Qt::AlignTop</set>')], children=content)

root = widget('QWidget','EditorPage',[prop('geometry','<rect><x>0</x><y>0</y><width>480</width><height>820</height></rect>'), prop('windowTitle', s('Lumaroo'))],
              layout=lay('QVBoxLayout','rootLayout',[item(scroll)], margins=0))

custom = ''.join(f'<customwidget><class>{c}</class><extends>{e}</extends><header>{h}</header>{"<container>1</container>" if cont else ""}</customwidget>' for c,e,h,cont in [
    ('DesignableButton','QPushButton','Lumaroo/screens/designableview.h',False),
    ('GradientView','QWidget','Lumaroo/screens/gradientview.h',True),
    ('PhotoView','QWidget','Lumaroo/screens/photoview.h',True),
    ('CaptionLabel','QLabel','Lumaroo/screens/captionlabel.h',False),
    ('PageControl','QWidget','Lumaroo/screens/pagecontrol.h',False),
    ('SegmentedControl','QWidget','Lumaroo/screens/segmentedcontrol.h',False)])
tabs=''.join(f'<tabstop>{t}</tabstop>' for t in 'btnPreview icnSetting btnSmall btnMedium btnLarge SelectImageButton DeleteImageButton TextOverlayTextbox DeleteTextButton btnBottomLeft btnTopLeft btnTopRight btnBottomRight btnRandom LastImageButton AddNewImageButton'.split())
xml = f'<?xml version="1.0" encoding="UTF-8"?>\n<ui version="4.0">\n<class>EditorPage</class>\n{root}\n<customwidgets>{custom}</customwidgets>\n<tabstops>{tabs}</tabstops>\n<resources><include location="../assets/lumaroo.qrc"/></resources>\n<connections/>\n</ui>\n'
open('viewcontroller.ui','w').write(xml)
