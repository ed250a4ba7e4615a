// Build-time settings of the promotional site: where it is published, the view-counter service,
// the web-font service and the maker's details. The page build reads them from here only.
// The maker's values are placeholders on reserved example hosts until the maker fills them in.

export const publicOrigin = 'https://folvopdf.example';

export const counter = {
  project: 'folvopdf',
  endpoint: 'https://views.folvo.example/api/views/folvopdf',
  storageKey: 'orvend:views:folvopdf:last-counted-day',
};

export const webFonts = {
  stylesheetOrigin: 'https://fonts.googleapis.com',
  fileOrigin: 'https://fonts.gstatic.com',
  stylesheet:
    'https://fonts.googleapis.com/css2?family=JetBrains+Mono:wght@500;600' +
    '&family=Manrope:wght@400;500;600;700;800&display=swap',
};

export const maker = {
  name: 'Maker Name',
  photo: 'https://maker.example/images/profile-640.jpg',
  site: 'https://maker.example/',
  projects: 'https://maker.example/projects/',
  donate: 'https://maker.example/donate/',
  chat: 'https://chat.example/@maker',
  chatHandle: '@maker',
  chatService: 'Chat',
};
